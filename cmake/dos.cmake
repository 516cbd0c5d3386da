# ZEDEZUV.EXE and KAVSHOW.EXE: the same core as the host programs, over the
# DOS platform layer.
set(dos_dir ${PROJECT_SOURCE_DIR}/src/platform/dos)
set(dos_runtime src/platform/dos/start.cpp ${ZEDEZUV_NO_LIBC_SOURCES})

# A DOS program NAME.EXE of at most LIMIT bytes from the given sources,
# named from the top of the tree.
function(add_dos_program name limit)
  set(elf ${name}-dos)
  set(sources ${ARGN} src/platform/dos/services.cpp ${ZEDEZUV_NO_IMAGES} ${dos_runtime})
  list(TRANSFORM sources PREPEND ${PROJECT_SOURCE_DIR}/)
  # The start-up routine refers to the program from assembly, which link-time
  # optimization cannot see; the memory routines are called by code that only
  # exists after it. Both stay ordinary objects.
  set_source_files_properties(${PROJECT_SOURCE_DIR}/src/platform/dos/start.cpp PROPERTIES
    COMPILE_OPTIONS -fno-lto)
  set_source_files_properties(${PROJECT_SOURCE_DIR}/${ZEDEZUV_NO_LIBC_SOURCES} PROPERTIES
    COMPILE_OPTIONS "-fno-lto;-fno-tree-loop-distribute-patterns")
  add_executable(${elf} ${sources})
  target_link_libraries(${elf} PRIVATE zedezuv_flags)
  target_link_options(${elf} PRIVATE -T ${dos_dir}/zedezuv.ld)
  set_target_properties(${elf} PROPERTIES LINK_DEPENDS ${dos_dir}/zedezuv.ld SUFFIX .elf)
  string(TOUPPER ${name} upper)
  set(exe ${CMAKE_BINARY_DIR}/${upper}.EXE)
  add_custom_command(OUTPUT ${exe}
    COMMAND ${CMAKE_OBJCOPY} -O binary $<TARGET_FILE:${elf}> ${exe}
    COMMAND ${CMAKE_COMMAND} -DFILE=${exe} -DLIMIT=${limit}
            -P ${PROJECT_SOURCE_DIR}/cmake/report_size.cmake
    DEPENDS ${elf}
    COMMENT "Making ${upper}.EXE")
  add_custom_target(${name}-exe ALL DEPENDS ${exe})
endfunction()

add_dos_program(zedezuv 4096 ${ZEDEZUV_CORE_SOURCES} ${ZEDEZUV_MAIN_SOURCES})
add_dos_program(kavshow 16384 ${ZEDEZUV_CORE_SOURCES} ${KAVSHOW_SOURCES}
                src/kavshow/glyph_text_raw.cpp)

# What a DOS user downloads, laid out as a FreeDOS package: APPINFO/ with
# the package's description, BIN/ with both programs, DOC/ZEDEZUV/ with the
# READ.ME in English and in Japanese (Shift JIS), all text in CR LF.
set(archive ${CMAKE_BINARY_DIR}/zedezuv-${PROJECT_VERSION}-dos.zip)
set(package ${CMAKE_BINARY_DIR}/package)
string(TIMESTAMP ZEDEZUV_ARCHIVE_DATE "%Y-%m-%d" UTC)
# The text files in CR LF, as DOS reads text; the Japanese one is turned into
# Shift JIS after that, which keeps the line ends.
set(crlf ${CMAKE_BINARY_DIR}/crlf)
configure_file(${PROJECT_SOURCE_DIR}/doc/ZEDEZUV.LSM.in ${crlf}/ZEDEZUV.LSM @ONLY NEWLINE_STYLE CRLF)
configure_file(${PROJECT_SOURCE_DIR}/doc/READ.ME ${crlf}/READ.ME @ONLY NEWLINE_STYLE CRLF)
configure_file(${PROJECT_SOURCE_DIR}/LICENSE ${crlf}/LICENSE.TXT @ONLY NEWLINE_STYLE CRLF)
configure_file(${PROJECT_SOURCE_DIR}/doc/READ_JA.ME ${crlf}/READ_JA.UTF8 @ONLY NEWLINE_STYLE CRLF)
find_program(ICONV iconv REQUIRED)
add_custom_command(OUTPUT ${archive}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${package}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${package}/APPINFO ${package}/BIN
          ${package}/DOC/ZEDEZUV
  COMMAND ${CMAKE_COMMAND} -E copy ${crlf}/ZEDEZUV.LSM ${package}/APPINFO/
  COMMAND ${CMAKE_COMMAND} -E copy ${crlf}/READ.ME ${crlf}/LICENSE.TXT ${package}/DOC/ZEDEZUV/
  COMMAND ${ICONV} -f UTF-8 -t SHIFT_JIS -o ${package}/DOC/ZEDEZUV/READ_JA.ME ${crlf}/READ_JA.UTF8
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_BINARY_DIR}/ZEDEZUV.EXE ${CMAKE_BINARY_DIR}/KAVSHOW.EXE
          ${package}/BIN/
  COMMAND ${CMAKE_COMMAND} -E chdir ${package}
          ${CMAKE_COMMAND} -E tar cf ${archive} --format=zip APPINFO BIN DOC
  DEPENDS zedezuv-exe kavshow-exe ${CMAKE_BINARY_DIR}/ZEDEZUV.EXE ${CMAKE_BINARY_DIR}/KAVSHOW.EXE
          ${crlf}/ZEDEZUV.LSM ${crlf}/READ.ME ${crlf}/LICENSE.TXT ${crlf}/READ_JA.UTF8
  COMMENT "Making zedezuv-${PROJECT_VERSION}-dos.zip")
add_custom_target(dos-archive ALL DEPENDS ${archive})

# The DOS end-to-end tests, in both emulators.
if(ZEDEZUV_TESTS)
  enable_testing()
  add_subdirectory(tests/dos)
endif()
