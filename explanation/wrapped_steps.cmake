# show_picture's calls of its steps go through the wrappers in step_wraps.cpp: the linker's
# --wrap on the steps' mangled names, for GNU ld in vgaview-explain and for wasm-ld in the
# page's module.
set(explanation_wrapped_steps _Z10find_chunkRA5_KcRt _Z12load_palettet _Z11unpack_bodytt)
list(TRANSFORM explanation_wrapped_steps PREPEND LINKER:--wrap= OUTPUT_VARIABLE explanation_wrap_options)
