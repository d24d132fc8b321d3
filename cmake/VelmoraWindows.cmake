# What makes the two executables Windows programs: a manifest (common
# controls 6, per-monitor DPI awareness, the UTF-8 code page), version
# information from the project's version and, for the window, its icon,
# made from the window's own XPM at build time with ImageMagick.

find_program(VELMORA_CONVERT convert REQUIRED)

# Adds the resources to the executable `target`, described as
# `description`; `window` is 1 for the wxWidgets window (icon and
# wxWidgets' own resources), 0 otherwise.
function(velmora_windows_resources target description window)
  set(VELMORA_EXE_NAME ${target})
  set(VELMORA_EXE_DESCRIPTION ${description})
  set(VELMORA_EXE_IS_WINDOW ${window})
  set(VELMORA_MANIFEST ${CMAKE_CURRENT_BINARY_DIR}/${target}.manifest)
  set(VELMORA_ICON ${CMAKE_CURRENT_BINARY_DIR}/${target}.ico)
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/windows/velmora.manifest.in ${VELMORA_MANIFEST} @ONLY)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/windows/velmora.rc.in ${rc} @ONLY)
  set(depends ${VELMORA_MANIFEST})
  if(window)
    add_custom_command(
      OUTPUT ${VELMORA_ICON}
      COMMAND ${VELMORA_CONVERT} ${PROJECT_SOURCE_DIR}/src/app/velmora_icon.xpm
              -background none -define icon:auto-resize=48,32,16 ${VELMORA_ICON}
      DEPENDS ${PROJECT_SOURCE_DIR}/src/app/velmora_icon.xpm
      COMMENT "Making the window's icon"
      VERBATIM)
    list(APPEND depends ${VELMORA_ICON})
  endif()
  target_sources(${target} PRIVATE ${rc})
  set_source_files_properties(${rc} PROPERTIES OBJECT_DEPENDS "${depends}")
endfunction()

# The zip a user unpacks and runs: velmora-<version>-windows-x64.zip in the
# build folder, holding one folder with both programs, the data files they
# read beside them, and the documentation.
function(velmora_windows_zip)
  set(name velmora-${PROJECT_VERSION}-windows-x64)
  set(stage ${CMAKE_BINARY_DIR}/package/${name})
  set(files
    $<TARGET_FILE:velmora-cli>
    ${VELMORA_OUTPUT_DIR}/rulepack.json
    ${VELMORA_OUTPUT_DIR}/Country.mmdb
    ${VELMORA_OUTPUT_DIR}/Country.mmdb.README.txt
    ${PROJECT_SOURCE_DIR}/README.md
    ${PROJECT_SOURCE_DIR}/docs/cli.md)
  set(depends velmora-cli country_database)
  if(TARGET Velmora)
    list(APPEND files $<TARGET_FILE:Velmora>)
    list(APPEND depends Velmora)
  endif()
  add_custom_target(windows_zip
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${CMAKE_BINARY_DIR}/package
    COMMAND ${CMAKE_COMMAND} -E make_directory ${stage}
    COMMAND ${CMAKE_COMMAND} -E copy ${files} ${stage}
    COMMAND ${CMAKE_COMMAND} -E chdir ${CMAKE_BINARY_DIR}/package
            ${CMAKE_COMMAND} -E tar cf ${CMAKE_BINARY_DIR}/${name}.zip --format=zip ${name}
    COMMENT "Packing ${name}.zip"
    VERBATIM)
  add_dependencies(windows_zip ${depends})
endfunction()
