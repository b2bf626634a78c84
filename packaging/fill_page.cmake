# Fills a manual page at build time: cmake -DIN=... -DOUT=... -DVARIABLES=... -P fill_page.cmake,
# the page's @VARIABLES@ from the -D definitions and from the CMake file VARIABLES.
include(${VARIABLES})
configure_file(${IN} ${OUT} @ONLY)
file(TOUCH ${OUT})  # configure_file leaves an unchanged page alone; the build wants it newer
