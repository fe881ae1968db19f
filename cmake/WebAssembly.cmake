# The page's WebAssembly toolchain: clang++ and wasm-ld, with wasi-libc, libc++ and
# compiler-rt's builtins for wasm32-wasi where Debian puts them. CMake's own toolchain builds
# for one machine, so the objects for this one are compiled by custom commands:
#   web_objects(OBJECTS_VARIABLE FREESTANDING|WASI SOURCES source...)
# compiles each source into objects/ of the current build folder, again when a header that it
# includes changes: FREESTANDING as the viewer builds for MS-DOS (no C library, heap,
# exceptions or RTTI), WASI against the C library and libc++. WEB_TOOLCHAIN_FOUND says whether
# the tools are there; the page is built only then.
option(VGAVIEW_WEB "Build the web page (WebAssembly, with clang and wasm-ld)" ON)
set(WEB_TOOLCHAIN_FOUND FALSE)
if(VGAVIEW_WEB)
  find_program(WEB_CLANGXX NAMES clang++)
  find_program(WEB_WASM_LD NAMES wasm-ld)
  find_file(WEB_WASI_LIBC libc.a PATHS /usr/lib/wasm32-wasi NO_DEFAULT_PATH)
  find_file(WEB_WASI_LIBCXX libc++.a PATHS /usr/lib/wasm32-wasi NO_DEFAULT_PATH)
  if(WEB_CLANGXX)
    execute_process(COMMAND ${WEB_CLANGXX} --target=wasm32-wasi -print-libgcc-file-name
                    OUTPUT_VARIABLE web_builtins OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  endif()
  if(WEB_CLANGXX AND WEB_WASM_LD AND WEB_WASI_LIBC AND WEB_WASI_LIBCXX AND EXISTS "${web_builtins}")
    set(WEB_TOOLCHAIN_FOUND TRUE)
  else()
    message(STATUS "web page skipped: it needs clang, wasm-ld (lld), wasi-libc, libc++-dev-wasm32 and libclang-rt-dev-wasm32")
  endif()
endif()

set(web_warnings -Wall -Wextra -Wpedantic -Wshadow -Werror=return-type)
set(web_FREESTANDING_options
  --target=wasm32 -std=c++20 -O2 -ffreestanding -nostdlib -fno-exceptions -fno-rtti ${web_warnings})
set(web_WASI_options --target=wasm32-wasi -std=c++20 -O2 -fno-exceptions -fno-rtti ${web_warnings})

function(web_objects objects_variable kind)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "" "SOURCES")
  set(objects)
  foreach(source IN LISTS arg_SOURCES)
    file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR} ${source})
    set(object ${CMAKE_CURRENT_BINARY_DIR}/objects/${relative}.o)
    get_filename_component(object_dir ${object} DIRECTORY)
    file(MAKE_DIRECTORY ${object_dir})
    add_custom_command(
      OUTPUT ${object}
      COMMAND ${WEB_CLANGXX} ${web_${kind}_options} -I${PROJECT_SOURCE_DIR} -MD -MF ${object}.d -c ${source} -o ${object}
      DEPENDS ${source}
      DEPFILE ${object}.d
      COMMENT "Compiling ${relative} for the web"
      VERBATIM)
    list(APPEND objects ${object})
  endforeach()
  set(${objects_variable} ${objects} PARENT_SCOPE)
endfunction()
