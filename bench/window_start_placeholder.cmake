# Builds the placeholder page (the interface before it was finished, as
# COMMIT holds it) and embeds it, for the start benchmark's comparison. Run with
#   cmake -DSOURCE_DIR=… -DOUT_DIR=… -DCOMMIT=… -DEMBED=… -DNPM=… -P bench/window_start_placeholder.cmake
# Writes OUT_DIR/placeholder_assets.cpp; uses the worktree's npm packages.
file(REMOVE_RECURSE "${OUT_DIR}/ui" "${OUT_DIR}/dist")
file(MAKE_DIRECTORY "${OUT_DIR}")
execute_process(
  COMMAND git -C "${SOURCE_DIR}" archive --output "${OUT_DIR}/ui.tar" "${COMMIT}" ui
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "No commit ${COMMIT} to take the placeholder page from (a shallow clone?).")
endif()
file(ARCHIVE_EXTRACT INPUT "${OUT_DIR}/ui.tar" DESTINATION "${OUT_DIR}")
file(CREATE_LINK "${SOURCE_DIR}/ui/node_modules" "${OUT_DIR}/ui/node_modules" SYMBOLIC)
execute_process(
  COMMAND "${NPM}" run build --silent -- --outDir "${OUT_DIR}/dist" --emptyOutDir --logLevel warn
  WORKING_DIRECTORY "${OUT_DIR}/ui"
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "Building the placeholder page failed.")
endif()
execute_process(COMMAND "${EMBED}" "${OUT_DIR}/dist" "${OUT_DIR}/placeholder_assets.cpp" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "Embedding the placeholder page failed.")
endif()
