# Writes the disassembly listing of a board image: cmake -DOBJDUMP= -DIMAGE= -DOUT= -P listing.cmake
execute_process(COMMAND ${OBJDUMP} -d -t ${IMAGE} OUTPUT_FILE ${OUT} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "objdump failed on ${IMAGE}")
endif()
