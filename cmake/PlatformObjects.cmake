# Objects for a machine that CMake's own toolchain does not build for (MS-DOS, WebAssembly):
# each source compiled by compiler with the options given into objects/ of the current build
# folder, and compiled again when a header that it includes changes.
#   platform_objects(OBJECTS_VARIABLE COMPILER MACHINE OPTIONS option... SOURCES source...)
function(platform_objects objects_variable compiler machine)
  cmake_parse_arguments(PARSE_ARGV 3 arg "" "" "OPTIONS;SOURCES")
  set(objects)
  foreach(source IN LISTS arg_SOURCES)
    file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR} ${source})
    set(object ${CMAKE_CURRENT_BINARY_DIR}/objects/${relative}.o)
    get_filename_component(object_dir ${object} DIRECTORY)
    file(MAKE_DIRECTORY ${object_dir})
    add_custom_command(
      OUTPUT ${object}
      COMMAND ${compiler} ${arg_OPTIONS} -I${PROJECT_SOURCE_DIR} -MD -MF ${object}.d -c ${source} -o ${object}
      DEPENDS ${source}
      DEPFILE ${object}.d
      COMMENT "Compiling ${relative} for ${machine}"
      VERBATIM)
    list(APPEND objects ${object})
  endforeach()
  set(${objects_variable} ${objects} PARENT_SCOPE)
endfunction()
