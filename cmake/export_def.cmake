# Writes the module-definition (.def) file that makes ztIngenico.dll export exactly the names of
# cmake/exports.txt. The list gives the class members by their demangled signatures; the .def
# needs the compiler's symbols, so this reads the defined symbols of the library's objects,
# demangles the candidates and takes the symbol of each listed name. A listed name that no
# object defines stops the build.
#
#   cmake -DNM=<nm> -DCXXFILT=<c++filt> -DLIST=<exports.txt> -DOBJECTS=<file with object paths>
#         -DOUTPUT=<file.def> -P export_def.cmake
foreach(var NM CXXFILT LIST OBJECTS OUTPUT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "export_def.cmake: ${var} not set")
  endif()
endforeach()

file(STRINGS "${LIST}" listed REGEX "^[^#]")
file(STRINGS "${OBJECTS}" objects)

execute_process(COMMAND "${NM}" --defined-only --extern-only --format=posix ${objects}
  OUTPUT_VARIABLE symbols RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "export_def.cmake: ${NM} failed")
endif()

# Candidates: code symbols with C names or in the class's namespace.
string(REPLACE "\n" ";" symbols "${symbols}")
set(candidates "")
foreach(line IN LISTS symbols)
  if(line MATCHES "^([A-Za-z_][A-Za-z0-9_]*) T ")
    set(symbol "${CMAKE_MATCH_1}")
    if(symbol MATCHES "^Ext_" OR symbol MATCHES "^_ZN15ztIngenicoFuncs")
      list(APPEND candidates "${symbol}")
    endif()
  endif()
endforeach()
list(REMOVE_DUPLICATES candidates)
string(REPLACE ";" "\n" candidate_text "${candidates}")
file(WRITE "${OUTPUT}.symbols" "${candidate_text}\n")
execute_process(COMMAND "${CXXFILT}" INPUT_FILE "${OUTPUT}.symbols"
  OUTPUT_VARIABLE demangled RESULT_VARIABLE status)
file(REMOVE "${OUTPUT}.symbols")
if(NOT status EQUAL 0)
  message(FATAL_ERROR "export_def.cmake: ${CXXFILT} failed")
endif()
string(STRIP "${demangled}" demangled)
string(REPLACE "\n" ";" demangled "${demangled}")

set(def "LIBRARY ztIngenico.dll\nEXPORTS\n")
foreach(name IN LISTS listed)
  # The list writes std::string for readability; the compiler's name is the full one.
  string(REPLACE "std::string"
    "std::__cxx11::basic_string<char, std::char_traits<char>, std::allocator<char> >"
    full "${name}")
  list(FIND demangled "${full}" at)
  if(at LESS 0)
    message(FATAL_ERROR "export_def.cmake: no object defines ${name}")
  endif()
  list(GET candidates ${at} symbol)
  string(APPEND def "  ${symbol}\n")
endforeach()
file(WRITE "${OUTPUT}" "${def}")
