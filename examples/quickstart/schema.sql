-- The example's database: tools/run-example creates it with `sqlite3 quickstart.db < schema.sql`,
-- and the query macros check the package's queries against it at compile time.
CREATE TABLE books (
  id INTEGER PRIMARY KEY NOT NULL,
  title TEXT NOT NULL,
  published INTEGER
);
INSERT INTO books (title, published) VALUES ('The Dispossessed', 1974), ('Untitled draft', NULL);
