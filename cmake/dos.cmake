# ZEDEZUV.EXE: the same core as the host program, over the DOS platform layer;
# and two programs for the DOS tests only, never shipped.
set(dos_dir ${PROJECT_SOURCE_DIR}/src/platform/dos)
set(dos_runtime src/platform/dos/start.cpp src/platform/runtime.cpp)

# The start-up routine refers to the program from assembly, which link-time
# optimization cannot see; the memory routines are called by code that only
# exists after it. Both stay ordinary objects.
set_source_files_properties(src/platform/dos/start.cpp PROPERTIES COMPILE_OPTIONS -fno-lto)
set_source_files_properties(src/platform/runtime.cpp PROPERTIES
  COMPILE_OPTIONS "-fno-lto;-fno-tree-loop-distribute-patterns")

# A DOS program NAME.EXE of at most LIMIT bytes from the given sources.
function(add_dos_program name limit)
  set(elf ${name}-dos)
  add_executable(${elf} ${ARGN} src/platform/dos.cpp ${dos_runtime})
  target_include_directories(${elf} PRIVATE src)
  target_compile_options(${elf} PRIVATE ${ZEDEZUV_WARNINGS})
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
add_dos_program(breaks 8192 ${ZEDEZUV_CORE_SOURCES} ${ZEDEZUV_MAIN_SOURCES}
                tests/dos/raise_break.cpp)
add_dos_program(vectors 1024 tests/dos/vectors.cpp)

# What a DOS user downloads, laid out as a FreeDOS package: APPINFO/ with
# the package's description, BIN/ with both programs, DOC/ZEDEZUV/ with the
# READ.ME in English and in Japanese (Shift JIS), all text in CR LF.
set(archive ${CMAKE_BINARY_DIR}/zedezuv-${PROJECT_VERSION}-dos.zip)
set(package ${CMAKE_BINARY_DIR}/package)
string(TIMESTAMP ZEDEZUV_ARCHIVE_DATE "%Y-%m-%d" UTC)
configure_file(${PROJECT_SOURCE_DIR}/doc/ZEDEZUV.LSM.in ${CMAKE_BINARY_DIR}/ZEDEZUV.LSM @ONLY)
find_program(ICONV iconv REQUIRED)
add_custom_command(OUTPUT ${archive}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${package}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${package}/APPINFO ${package}/BIN
          ${package}/DOC/ZEDEZUV
  COMMAND ${CMAKE_COMMAND} -DIN=${CMAKE_BINARY_DIR}/ZEDEZUV.LSM -DOUT=${package}/APPINFO/ZEDEZUV.LSM
          -P ${PROJECT_SOURCE_DIR}/cmake/crlf.cmake
  COMMAND ${CMAKE_COMMAND} -DIN=${PROJECT_SOURCE_DIR}/doc/READ.ME -DOUT=${package}/DOC/ZEDEZUV/READ.ME
          -P ${PROJECT_SOURCE_DIR}/cmake/crlf.cmake
  COMMAND ${ICONV} -f UTF-8 -t SHIFT_JIS -o ${CMAKE_BINARY_DIR}/READ_JA.SJIS
          ${PROJECT_SOURCE_DIR}/doc/READ_JA.ME
  COMMAND ${CMAKE_COMMAND} -DIN=${CMAKE_BINARY_DIR}/READ_JA.SJIS
          -DOUT=${package}/DOC/ZEDEZUV/READ_JA.ME -P ${PROJECT_SOURCE_DIR}/cmake/crlf.cmake
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_BINARY_DIR}/ZEDEZUV.EXE ${CMAKE_BINARY_DIR}/KAVSHOW.EXE
          ${package}/BIN/
  COMMAND ${CMAKE_COMMAND} -E chdir ${package}
          ${CMAKE_COMMAND} -E tar cf ${archive} --format=zip APPINFO BIN DOC
  DEPENDS zedezuv-exe kavshow-exe ${PROJECT_SOURCE_DIR}/doc/READ.ME
          ${PROJECT_SOURCE_DIR}/doc/READ_JA.ME ${CMAKE_BINARY_DIR}/ZEDEZUV.LSM
  COMMENT "Making zedezuv-${PROJECT_VERSION}-dos.zip")
add_custom_target(dos-archive ALL DEPENDS ${archive})

# The DOS end-to-end tests, in both emulators; skipped (77) where one is missing.
if(ZEDEZUV_TESTS)
  enable_testing()
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  set(e2e ${PROJECT_SOURCE_DIR}/tests/e2e)
  foreach(emulator dosbox dosbox-x pc98)
    add_test(NAME e2e_${emulator}
      COMMAND ${Python3_EXECUTABLE} ${e2e}/run_dos.py --emulator ${emulator}
              ${CMAKE_BINARY_DIR}/ZEDEZUV.EXE)
    set_tests_properties(e2e_${emulator} PROPERTIES SKIP_RETURN_CODE 77)
  endforeach()
  # The WebAssembly emulator is slow with the machine's other cores busy.
  set_tests_properties(e2e_dosbox-x e2e_pc98 PROPERTIES RUN_SERIAL TRUE)
  add_test(NAME dosbox-x_before_386
    COMMAND ${Python3_EXECUTABLE} ${e2e}/run_dos_cpus.py ${CMAKE_BINARY_DIR}/ZEDEZUV.EXE
            ${CMAKE_BINARY_DIR}/KAVSHOW.EXE)
  set_tests_properties(dosbox-x_before_386 PROPERTIES SKIP_RETURN_CODE 77 RUN_SERIAL TRUE)
  add_test(NAME dos_archive_layout
    COMMAND ${Python3_EXECUTABLE} ${e2e}/check_dos_archive.py ${archive})
  add_test(NAME kavshow_dosbox
    COMMAND ${Python3_EXECUTABLE} ${e2e}/run_kavshow.py --dos ${CMAKE_BINARY_DIR}/KAVSHOW.EXE)
  set_tests_properties(kavshow_dosbox PROPERTIES SKIP_RETURN_CODE 77)
  foreach(machine pc98 dosv)
    add_test(NAME kavshow_${machine}
      COMMAND ${Python3_EXECUTABLE} ${e2e}/run_kavshow.py --dos --machine ${machine}
              ${CMAKE_BINARY_DIR}/KAVSHOW.EXE)
    set_tests_properties(kavshow_${machine} PROPERTIES SKIP_RETURN_CODE 77 RUN_SERIAL TRUE)
  endforeach()
  add_test(NAME breaks_dosbox
    COMMAND ${Python3_EXECUTABLE} ${e2e}/run_dos_breaks.py ${CMAKE_BINARY_DIR}/BREAKS.EXE
            ${CMAKE_BINARY_DIR}/VECTORS.EXE)
  set_tests_properties(breaks_dosbox PROPERTIES SKIP_RETURN_CODE 77)
endif()
