# Helpers every module's CMakeLists.txt uses, so that no module edits the top-level file.

function(opsdesk_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    # GCC 12 reports a false -Wrestrict inside std::string concatenation at -O3 (gone in GCC 13).
    target_compile_options(${target} PRIVATE -Wno-restrict)
  endif()
  if(OPSDESK_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# opsdesk_module(<name> [SOURCES ...] [DEPS ...] [PRIVATE_DEPS ...])
# A static library from the .cpp files of the calling directory (not its subdirectories, which are
# modules of their own) unless SOURCES are given. Include paths start at src/.
function(opsdesk_module name)
  cmake_parse_arguments(M "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  if(NOT M_SOURCES)
    file(GLOB M_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  add_library(${name} STATIC ${M_SOURCES})
  target_include_directories(${name} PUBLIC ${OPSDESK_ROOT}/src)
  target_link_libraries(${name} PUBLIC ${M_DEPS} PRIVATE ${M_PRIVATE_DEPS})
  opsdesk_warnings(${name})
  set_property(GLOBAL APPEND PROPERTY OPSDESK_MODULES ${name})
endfunction()

# opsdesk_test(<name> SOURCES ... [DEPS ...] [LABELS ...] [TIMEOUT seconds])
# One GoogleTest executable, one CTest entry. Tests find the local servers through
# OPSDESK_SERVICES_ENV (var/services.env written by scripts/services start).
function(opsdesk_test name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;DEPS;LABELS" ${ARGN})
  if(NOT T_SOURCES)
    file(GLOB T_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 600)
  endif()
  add_executable(${name} ${T_SOURCES})
  target_include_directories(${name} PRIVATE ${OPSDESK_ROOT}/src ${OPSDESK_ROOT}/tests)
  target_link_libraries(${name} PRIVATE ${T_DEPS} dep::gtest)
  opsdesk_warnings(${name})
  add_test(NAME ${name} COMMAND ${name} --gtest_color=no WORKING_DIRECTORY ${OPSDESK_ROOT})
  set_tests_properties(${name} PROPERTIES
    TIMEOUT ${T_TIMEOUT}
    LABELS "${T_LABELS}"
    ENVIRONMENT "OPSDESK_SERVICES_ENV=${OPSDESK_ROOT}/var/services.env;OPSDESK_ROOT=${OPSDESK_ROOT};OPSDESK_BINARY=$<TARGET_FILE:opsdesk>")
endfunction()
