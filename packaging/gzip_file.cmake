# Compresses one file as Debian wants it in a package: best compression, and no name or time
# stamp in the header, so the same input always gives the same bytes.
# Run as: cmake -DINPUT=<file> -DOUTPUT=<file.gz> -P gzip_file.cmake
cmake_minimum_required(VERSION 3.25)
execute_process(COMMAND gzip -9n -c "${INPUT}" OUTPUT_FILE "${OUTPUT}.tmp" RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  file(REMOVE "${OUTPUT}.tmp")
  message(FATAL_ERROR "gzip could not compress ${INPUT}: ${result}")
endif()
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
