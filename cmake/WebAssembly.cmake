# Whether the page's WebAssembly toolchain is here (cmake/wasm32-wasi.cmake): clang++ and
# wasm-ld, with wasi-libc, libc++ and compiler-rt's builtins for wasm32-wasi where Debian puts
# them, and binaryen's wasm-opt, which makes the module small. WEB_TOOLCHAIN_FOUND says so; the
# page is built only then.
option(VGAVIEW_WEB "Build the web page (WebAssembly, with clang, wasm-ld and wasm-opt)" ON)
set(WEB_TOOLCHAIN_FOUND FALSE)
if(VGAVIEW_WEB)
  find_program(WEB_CLANGXX NAMES clang++)
  find_program(WEB_WASM_LD NAMES wasm-ld)
  find_program(WEB_WASM_OPT NAMES wasm-opt)
  find_file(WEB_WASI_LIBC libc.a PATHS /usr/lib/wasm32-wasi NO_DEFAULT_PATH)
  find_file(WEB_WASI_LIBCXX libc++.a PATHS /usr/lib/wasm32-wasi NO_DEFAULT_PATH)
  if(WEB_CLANGXX)
    execute_process(COMMAND ${WEB_CLANGXX} --target=wasm32-wasi -print-libgcc-file-name
                    OUTPUT_VARIABLE web_builtins OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  endif()
  if(WEB_CLANGXX AND WEB_WASM_LD AND WEB_WASM_OPT AND WEB_WASI_LIBC AND WEB_WASI_LIBCXX AND EXISTS "${web_builtins}")
    set(WEB_TOOLCHAIN_FOUND TRUE)
  else()
    vgaview_part_missing("The web page" "it needs clang, wasm-ld (lld), wasm-opt (binaryen), wasi-libc, "
      "libc++-dev-wasm32 and libclang-rt-dev-wasm32")
  endif()
endif()
