# Writes a script file as a C++ raw string literal: cmake -DIN=... -DOUT=... -P
file(READ "${IN}" text)
string(FIND "${text}" ")VELDRANE_JS" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "${IN} holds the literal's own end marker")
endif()
file(WRITE "${OUT}.part" "R\"VELDRANE_JS(${text})VELDRANE_JS\"\n")
file(RENAME "${OUT}.part" "${OUT}")
