// Links the C++ core into the proc-macro library. With VORN_CORE_DIR set to a configured and
// built CMake build directory of the repository, that build is used; otherwise the core is built
// here, under OUT_DIR. CMake writes the list of what to link into `vorn-macros-link.txt` in the
// build directory: one library a line, `static <path>` or `dylib <path or name>`, in link order.

use std::env;
use std::path::{Path, PathBuf};
use std::process::Command;

fn main() {
    println!("cargo:rerun-if-env-changed=VORN_CORE_DIR");
    // A symbol missing from the core fails the link here, rather than loading the macros.
    println!("cargo:rustc-link-arg=-Wl,--no-undefined");
    let build_dir = match env::var_os("VORN_CORE_DIR") {
        Some(dir) => PathBuf::from(dir),
        None => build_core(),
    };
    let list_path = build_dir.join("vorn-macros-link.txt");
    println!("cargo:rerun-if-changed={}", list_path.display());
    let list = std::fs::read_to_string(&list_path)
        .unwrap_or_else(|e| panic!("cannot read {} ({}): is the core configured?", list_path.display(), e));
    for line in list.lines().filter(|l| !l.is_empty()) {
        let (kind, lib) = line.split_once(' ').unwrap_or_else(|| panic!("bad link line {:?}", line));
        let path = Path::new(lib);
        let mut name = lib;
        if let Some(dir) = path.parent().filter(|d| !d.as_os_str().is_empty()) {
            println!("cargo:rerun-if-changed={}", lib);
            println!("cargo:rustc-link-search=native={}", dir.display());
            let file = path.file_name().and_then(|f| f.to_str()).unwrap();
            name = file.split('.').next().unwrap();
            name = name.strip_prefix("lib").unwrap_or(name);
        }
        println!("cargo:rustc-link-lib={}={}", kind, name);
    }
}

// Configures and builds the core library (Release, no tests) under OUT_DIR; returns the build dir.
fn build_core() -> PathBuf {
    let root = PathBuf::from(env::var_os("CARGO_MANIFEST_DIR").unwrap()).join("..");
    // A missing path would make cargo rerun this script on every build.
    for watched in ["CMakeLists.txt", "vorn-core", "vorn-postgres", "vorn-sqlite", "vorn-macros-core"] {
        let path = root.join(watched);
        if path.exists() {
            println!("cargo:rerun-if-changed={}", path.display());
        }
    }
    let build_dir = PathBuf::from(env::var_os("OUT_DIR").unwrap()).join("core");
    let mut configure = Command::new("cmake");
    configure.arg("-S").arg(&root).arg("-B").arg(&build_dir);
    configure.args(["-DCMAKE_BUILD_TYPE=Release", "-DVORN_BUILD_TESTS=OFF"]);
    if Command::new("ninja").arg("--version").output().is_ok_and(|o| o.status.success()) {
        configure.args(["-G", "Ninja"]);
    }
    run(&mut configure);
    let jobs = env::var("NUM_JOBS").unwrap_or_else(|_| "1".into());
    let mut build = Command::new("cmake");
    build.arg("--build").arg(&build_dir).args(["--target", "vorn_macros_core", "--parallel", &jobs]);
    run(&mut build);
    build_dir
}

fn run(command: &mut Command) {
    // CMake's output goes to stderr: cargo reads the build script's stdout for directives.
    let status = command.stdout(std::io::stderr()).status();
    match status {
        Ok(s) if s.success() => {}
        other => panic!("{:?} failed: {:?}", command, other),
    }
}
