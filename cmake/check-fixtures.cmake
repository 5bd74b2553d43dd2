# Run by the `fixtures_present` test: fails with one clear line when the folder of real audio
# files the other tests read is not where the build was told it is.
if(NOT EXISTS "${FOLDER}/MANIFEST.md")
  message(FATAL_ERROR "The test fixtures are not in ${FOLDER} (no MANIFEST.md there). "
                      "Put the fixture folder there or configure with -DVELMO_FIXTURES_DIR=<folder>.")
endif()
message(STATUS "Test fixtures found in ${FOLDER}")
