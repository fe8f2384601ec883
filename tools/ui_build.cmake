# Builds the interface into OUT_DIR: cmake -DUI_DIR=… -DOUT_DIR=… -DNPM=… -P ui_build.cmake
if(NOT EXISTS "${UI_DIR}/node_modules/.package-lock.json")
  message(FATAL_ERROR "The interface's npm packages are not installed: run `npm ci` in ui/ "
                      "(./dev run and ./dev test do it).")
endif()
execute_process(
  COMMAND "${NPM}" run build --silent -- --outDir "${OUT_DIR}" --emptyOutDir --logLevel warn
  WORKING_DIRECTORY "${UI_DIR}"
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "Building the interface failed (npm run build in ui/).")
endif()
