# Every target of the project is built with -Wall -Wextra. Warnings stop the build only when asked
# (BANDOUT_WERROR: the development presets, build.sh and CI do): a packager's or user's compiler,
# newer or older than ours, may warn where ours does not, and that must not break their build.
option(BANDOUT_WERROR "Treat compiler warnings as errors" OFF)

function(project_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra $<$<BOOL:${BANDOUT_WERROR}>:-Werror>)
endfunction()
