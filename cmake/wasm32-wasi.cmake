# A CMake toolchain for WebAssembly: clang++ for wasm32-wasi, with wasi-libc and libc++ where
# Debian puts them, linking with wasm-ld. The page's module is built with it (programs/wasm/).
# The flags that the environment gives the host's compiler (Debian's hardening flags, say) are
# not for this one: a stack protector or relro has no meaning in a WebAssembly module.
set(ENV{CXXFLAGS} "")
set(ENV{LDFLAGS} "")
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR wasm32)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_CXX_COMPILER_TARGET wasm32-wasi)
# A test program is compiled, not linked: a module without its exports is no program.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
find_program(WASM_LD NAMES wasm-ld REQUIRED)
set(CMAKE_EXE_LINKER_FLAGS_INIT -fuse-ld=${WASM_LD})
