# Builds the interface into OUT_DIR: cmake -DUI_DIR=… -DOUT_DIR=… -DNPM=… -P ui_build.cmake
if(NOT EXISTS "${UI_DIR}/node_modules/.package-lock.json")
  message(FATAL_ERROR "The interface's npm packages are not installed: run `npm ci` in ui/ "
                      "(./dev run and ./dev test do it).")
endif()
# An npm with a node beside it (tools/node's, where the machine's Node.js is
# too old) runs the build on that node, also from a shell whose PATH lacks it.
get_filename_component(npm_folder "${NPM}" DIRECTORY)
if(EXISTS "${npm_folder}/node")
  set(ENV{PATH} "${npm_folder}:$ENV{PATH}")
endif()
execute_process(
  COMMAND "${NPM}" run build --silent -- --outDir "${OUT_DIR}" --emptyOutDir --logLevel warn
  WORKING_DIRECTORY "${UI_DIR}"
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "Building the interface failed (npm run build in ui/).")
endif()
