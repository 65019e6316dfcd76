# Compiler switches shared by every target of the project.
add_library(keyvale_options INTERFACE)
target_compile_options(keyvale_options INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast
  -Wcast-align -Woverloaded-virtual -Wnull-dereference -Wformat=2
  $<$<BOOL:${KEYVALE_WERROR}>:-Werror>)
target_compile_definitions(keyvale_options INTERFACE
  QT_NO_CAST_FROM_ASCII QT_NO_CAST_TO_ASCII QT_NO_URL_CAST_FROM_STRING
  QT_NO_NARROWING_CONVERSIONS_IN_CONNECT QT_NO_KEYWORDS)

if(KEYVALE_SANITIZE)
  set(_keyvale_san -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_compile_options(keyvale_options INTERFACE ${_keyvale_san})
  target_link_options(keyvale_options INTERFACE ${_keyvale_san})
  # The leak checker needs a dumpable process: the program then keeps its crash dumps.
  target_compile_definitions(keyvale_options INTERFACE KEYVALE_SANITIZED=1)
endif()

if(KEYVALE_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "The fuzz targets need clang: configure with CXX=clang++ CC=clang")
  endif()
  target_compile_options(keyvale_options INTERFACE
    -fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  target_link_options(keyvale_options INTERFACE -fsanitize=address,undefined)
endif()

# Adds a library made of every source in the calling folder and in the sub-folders named after
# SUBDIRS (an interface library while there are no sources yet). Headers are included by their
# path from the calling folder: "window/KeyvaleMain.h".
function(keyvale_add_library name)
  cmake_parse_arguments(PARSE_ARGV 1 _arg "" "" "SUBDIRS")
  set(_globs ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  foreach(_dir IN LISTS _arg_SUBDIRS)
    list(APPEND _globs ${CMAKE_CURRENT_SOURCE_DIR}/${_dir}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/${_dir}/*.h)
  endforeach()
  file(GLOB _files CONFIGURE_DEPENDS ${_globs})
  set(_sources ${_files})
  list(FILTER _sources INCLUDE REGEX "\\.cpp$")
  if(_sources)
    add_library(${name} STATIC ${_files})
    target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
    target_link_libraries(${name} PRIVATE keyvale_options)
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
endfunction()
