# zedezuv.exe and kavshow.exe for Windows 7 and later: the same core as the
# other programs, over the Windows platform layer, linked statically.
set(windows_platform src/platform/windows/services.cpp ${ZEDEZUV_HOST_SHARED})
add_library(zedezuv_core STATIC ${ZEDEZUV_CORE_SOURCES})
target_link_libraries(zedezuv_core PRIVATE zedezuv_flags)
add_executable(zedezuv ${ZEDEZUV_MAIN_SOURCES} ${windows_platform})
target_link_libraries(zedezuv PRIVATE zedezuv_core zedezuv_flags)
add_executable(kavshow ${KAVSHOW_SOURCES} ${KAVSHOW_HOST_SOURCES} ${windows_platform})
target_link_libraries(kavshow PRIVATE zedezuv_core zedezuv_flags)
foreach(program zedezuv kavshow)
  # Windows 7 (0x0601) is the oldest the programs ask for.
  target_compile_definitions(${program} PRIVATE _WIN32_WINNT=0x0601 WINVER=0x0601)
  target_link_options(${program} PRIVATE -static -s)
endforeach()

# What a Windows user downloads: both programs, README.TXT in CR LF, LICENSE.
set(archive ${CMAKE_BINARY_DIR}/zedezuv-${PROJECT_VERSION}-win64.zip)
set(package ${CMAKE_BINARY_DIR}/package)
configure_file(${PROJECT_SOURCE_DIR}/doc/README-windows.txt ${package}/README.TXT @ONLY NEWLINE_STYLE CRLF)
configure_file(${PROJECT_SOURCE_DIR}/LICENSE ${package}/LICENSE @ONLY NEWLINE_STYLE CRLF)
add_custom_command(OUTPUT ${archive}
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:zedezuv> $<TARGET_FILE:kavshow> ${package}/
  COMMAND ${CMAKE_COMMAND} -E chdir ${package}
          ${CMAKE_COMMAND} -E tar cf ${archive} --format=zip zedezuv.exe kavshow.exe README.TXT LICENSE
  DEPENDS zedezuv kavshow ${package}/README.TXT ${package}/LICENSE
  COMMENT "Making zedezuv-${PROJECT_VERSION}-win64.zip")
add_custom_target(windows-archive ALL DEPENDS ${archive})

if(ZEDEZUV_TESTS)
  enable_testing()
  add_subdirectory(tests/windows)
endif()
