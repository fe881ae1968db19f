# The sources of each part, listed once, each with its whole path. The main build, the MS-DOS
# build (platform/msdos/), the page's module (programs/wasm/) and the fuzzers (fuzz/) include
# this file and take the parts that they build from it, so a file added to a part here reaches
# exactly the builds of that part.
get_filename_component(vgaview_source_dir ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)

# vgaview_sources(VARIABLE FILE...): VARIABLE is the FILEs, given from the source folder.
function(vgaview_sources variable)
  list(TRANSFORM ARGN PREPEND ${vgaview_source_dir}/ OUTPUT_VARIABLE sources)
  set(${variable} ${sources} PARENT_SCOPE)
endfunction()

# The viewer itself, the same on every platform: no heap, exceptions, RTTI or hosted library.
vgaview_sources(viewer_sources
  driver/storage.cpp driver/viewer_main.cpp driver/shut_down.cpp
  loader/load_file.cpp
  picture/show_picture.cpp picture/find_chunk.cpp picture/load_palette.cpp picture/unpack_body.cpp)

# The VGA held in memory behind the video services, for the hosted platform and the web.
vgaview_sources(vga_sources vga/vga.cpp vga/default_palette.cpp)

# The platforms: the MS-DOS services over POSIX; on MS-DOS itself (with start.S beside it);
# in the browser. The command tail is formed the same way for the hosted platform and the web.
vgaview_sources(command_tail_sources platform/command_tail.cpp)
vgaview_sources(platform_hosted_sources platform/hosted/process.cpp platform/hosted/files.cpp)
vgaview_sources(platform_msdos_sources platform/msdos/services.cpp)
vgaview_sources(platform_web_sources platform/web/services.cpp platform/web/memory.cpp)

# The web page's own files, which the page's module is served beside; and the template of its
# index.html with the style sheet that the build puts inside it (cmake/InlinePage.cmake).
vgaview_sources(web_page_files
  web/icon.svg web/page.js web/cycles.js web/files.js web/machine.js web/screen.js web/guard.js web/wasi.js)
vgaview_sources(web_page_template web/index.html)
vgaview_sources(web_page_style web/style.css)

# The record of a run and its explanation, for vgaview-explain and the page.
vgaview_sources(explanation_sources explanation/run_recorder.cpp explanation/explanation.cpp explanation/cycles_explained.cpp)

# The colour cycles of an IFF file, read from its bytes and played over a turn; the screen with
# them played as an animated PNG.
vgaview_sources(colour_cycles_sources cycles/colour_cycles.cpp cycles/cycle_turn.cpp)
vgaview_sources(cycle_png_sources cycles/cycle_png.cpp)

# What the programs share: names escaped (the page's module takes these alone), the options,
# output files (where and whether to write; the writing), the signals that end a run.
vgaview_sources(escaped_sources common/escaped.cpp)
vgaview_sources(options_sources common/options.cpp)
vgaview_sources(output_file_sources common/output_file.cpp common/output_file_writing.cpp)
vgaview_sources(ending_signals_sources common/ending_signals.cpp)
set(common_sources ${escaped_sources} ${options_sources} ${output_file_sources} ${ending_signals_sources})

# The tools' tables of options (vgaview-make's among them), which their command lines, the bash
# completion and the test of the manual pages read.
vgaview_sources(command_lines_sources programs/command_lines.cpp programs/make_command_line.cpp)

# vgaview-make's steps: a picture's bytes made into a file checked on the viewer (its fuzzer
# takes these alone), then the run over the pictures named.
vgaview_sources(make_conversion_sources
  make/input.cpp make/conversion.cpp make/reading.cpp make/gif_reading.cpp make/fitting.cpp make/colours.cpp
  make/size.cpp make/packing.cpp make/iff.cpp make/kept_cycles.cpp make/checking.cpp)
vgaview_sources(make_run_sources
  make/palette_file.cpp make/one_palette.cpp make/dos_names.cpp make/output_folder.cpp)
set(make_sources ${make_conversion_sources} ${make_run_sources})
# vgaview-make's own parts beside its main(): the line that shows a run's progress, and the
# pictures worked on at once, each on a thread beside the main one.
vgaview_sources(make_program_sources programs/make_progress.cpp programs/make_threads.cpp)

# The screens: the frame as RGB and its scaler, shared by them all; the choice of vgaview's
# screen and its loading; the modules of the X window, the Wayland window and the terminal
# (with the window's parts that both windows take); the screen as a PNG file.
vgaview_sources(screen_pixels_sources screens/screen_rgb.cpp screens/scaler.cpp)
vgaview_sources(window_screen_sources screens/window.cpp screens/screen_modules.cpp)
vgaview_sources(window_parts_sources screens/window_parts.cpp)
vgaview_sources(xlib_window_sources screens/x/xlib_window.cpp)
vgaview_sources(wayland_window_sources
  screens/wayland/wayland_window.cpp screens/wayland/answer_watchdog.cpp screens/wayland/xdg_toplevel.cpp
  screens/wayland/libdecor_toplevel.cpp)
vgaview_sources(terminal_sources
  screens/terminal/terminal_module.cpp screens/terminal/terminal.cpp screens/terminal/terminal_query.cpp
  screens/terminal/terminal_sixels.cpp)
vgaview_sources(png_screen_sources screens/png.cpp)

# The fuzzers (fuzz/), built with libFuzzer by the fuzz project and replayed by ctest
# (fuzz/replay/): the viewer's whole run, its explanation, the escaping of names, the check of
# what an output may replace, the colour cycles, and vgaview-make's way from a picture to a
# file.
vgaview_sources(fuzz_run_sources fuzz/run_input.cpp fuzz/expected_run.cpp tests/support/byterun1_model.cpp)
vgaview_sources(viewer_fuzzer_sources fuzz/viewer_fuzzer.cpp fuzz/service_log.cpp)
vgaview_sources(explanation_fuzzer_sources fuzz/explanation_fuzzer.cpp)
vgaview_sources(escaped_fuzzer_sources fuzz/escaped_fuzzer.cpp)
vgaview_sources(output_header_fuzzer_sources fuzz/output_header_fuzzer.cpp)
vgaview_sources(cycles_fuzzer_sources fuzz/cycles_fuzzer.cpp)
vgaview_sources(make_fuzzer_sources fuzz/make_fuzzer.cpp)
vgaview_sources(fuzz_replay_sources fuzz/replay_main.cpp)
