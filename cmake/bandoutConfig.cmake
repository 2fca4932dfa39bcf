# The installed libraries as imported targets: bandout::bandout (libbandout, include/bandout.h) and
# bandout::tonecal (libtonecal, include/tonecal.h).
include("${CMAKE_CURRENT_LIST_DIR}/bandoutTargets.cmake")
