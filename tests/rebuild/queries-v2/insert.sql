INSERT INTO users (name, active) VALUES (?, 1)
