# Writes the bash completion of vantrelctl: TEMPLATE with the word lists the
# program prints for it (--completion-words) put in, each list both as words
# (@COMMANDS@) and as a case pattern (@COMMANDS_PATTERN@: "a | b").
#   cmake -DPROGRAM=vantrelctl -DTEMPLATE=in -DOUTPUT=out -P bash-completion.cmake
execute_process(COMMAND ${PROGRAM} --completion-words OUTPUT_VARIABLE words
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} --completion-words: ${status}")
endif()
string(REPLACE "\n" ";" lines "${words}")
foreach(line IN LISTS lines)
  if(line STREQUAL "")
    continue()
  endif()
  string(REPLACE " " ";" fields "${line}")
  list(POP_FRONT fields kind)
  if(NOT fields)
    message(FATAL_ERROR "${PROGRAM} --completion-words lists no ${kind}")
  endif()
  string(TOUPPER "${kind}" name)
  string(REPLACE "-" "_" name "${name}")
  list(JOIN fields " " ${name})
  list(JOIN fields " | " ${name}_PATTERN)
endforeach()
configure_file(${TEMPLATE} ${OUTPUT} @ONLY)
