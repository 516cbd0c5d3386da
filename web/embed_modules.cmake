# Writes FOLDER/modules.js: each WebAssembly module of FOLDER as base64 in
# window.KavModules, so that the page loads them from a plain folder too.
set(text "// Made by the build from zedezuv.wasm and kavshow.wasm.\nwindow.KavModules = {\n")
foreach(name zedezuv kavshow)
  execute_process(COMMAND base64 -w0 ${FOLDER}/${name}.wasm OUTPUT_VARIABLE encoded
                  COMMAND_ERROR_IS_FATAL ANY)
  string(APPEND text "  ${name}: \"${encoded}\",\n")
endforeach()
string(APPEND text "};\n")
file(WRITE ${FOLDER}/modules.js "${text}")
