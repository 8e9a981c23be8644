# Checks a board image and writes its disassembly listing:
#   cmake -DOBJDUMP= -DREADELF= -DIMAGE= -DOUT= -P listing.cmake
#
# A static image has no loader to apply dynamic relocations. ld may still
# leave empty R_MIPS_NONE entries in .rel.dyn (room it reserved for
# references resolved later in the link); anything else means the image was
# linked position-independent and cannot run.
execute_process(COMMAND ${READELF} --relocs ${IMAGE} OUTPUT_VARIABLE relocs RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "readelf failed on ${IMAGE}")
endif()
string(REGEX MATCHALL "R_MIPS_[A-Z0-9_]+" kinds "${relocs}")
list(REMOVE_ITEM kinds R_MIPS_NONE)
if(kinds)
  list(REMOVE_DUPLICATES kinds)
  message(FATAL_ERROR "${IMAGE}: a board image cannot carry dynamic relocations (${kinds}); link it -static -no-pie")
endif()

execute_process(COMMAND ${OBJDUMP} -d -t ${IMAGE} OUTPUT_FILE ${OUT} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "objdump failed on ${IMAGE}")
endif()
