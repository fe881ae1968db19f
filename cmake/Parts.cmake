# The parts that are built or run only where their tools are found. vgaview_part_missing(PART
# WHY...) says that PART is left out and why; with VGAVIEW_EVERY_PART on (by default where CI is
# set, as in .ci/run), a part left out fails the configuration instead, naming what is
# missing, so that no test disappears from a CI run unseen.
if(DEFINED ENV{CI} AND NOT "$ENV{CI}" STREQUAL "" AND NOT "$ENV{CI}" STREQUAL "false")
  set(every_part_by_default ON)
else()
  set(every_part_by_default OFF)
endif()
option(VGAVIEW_EVERY_PART "Fail where a part would be left out for want of its tools" ${every_part_by_default})

function(vgaview_part_missing part)
  string(JOIN "" why ${ARGN})
  if(VGAVIEW_EVERY_PART)
    message(FATAL_ERROR "${part} cannot be built or run: ${why}. Every part is asked for "
                        "(VGAVIEW_EVERY_PART, on where CI is set); scripts/install-deps installs them all.")
  endif()
  message(STATUS "${part}: skipped, ${why}")
endfunction()
