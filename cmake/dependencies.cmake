# Every dependency as an imported target, the same names on both targets.
find_package(Threads REQUIRED)

if(WIN32)
  # Header-only dependencies come from .deps/mingw/include (scripts/bootstrap);
  # fmt is used in header-only mode, json-parser is compiled from its source.
  set(ZEQ_DEPS_DIR "${PROJECT_SOURCE_DIR}/.deps")
  add_library(zeq_deps_headers INTERFACE)
  target_include_directories(zeq_deps_headers SYSTEM INTERFACE "${ZEQ_DEPS_DIR}/mingw/include")
  target_compile_definitions(zeq_deps_headers INTERFACE
    _WIN32_WINNT=0x0A00 WINVER=0x0A00 NOMINMAX WIN32_LEAN_AND_MEAN FMT_HEADER_ONLY)

  add_library(deps_boost INTERFACE)
  target_link_libraries(deps_boost INTERFACE zeq_deps_headers ws2_32 mswsock)
  add_library(deps_fmt INTERFACE)
  target_link_libraries(deps_fmt INTERFACE zeq_deps_headers)
  add_library(deps_nlohmann INTERFACE)
  target_link_libraries(deps_nlohmann INTERFACE zeq_deps_headers)

  add_library(deps_jsonparser STATIC "${ZEQ_DEPS_DIR}/json-parser/json.c")
  target_include_directories(deps_jsonparser SYSTEM PUBLIC "${ZEQ_DEPS_DIR}/json-parser")
  target_link_libraries(deps_jsonparser PUBLIC m)

  # No compiler DLLs beside the Windows binaries.
  add_link_options(-static -static-libgcc -static-libstdc++)
else()
  find_package(Boost 1.81 EXACT REQUIRED)
  add_library(deps_boost INTERFACE)
  target_link_libraries(deps_boost INTERFACE Boost::headers Threads::Threads)
  find_package(fmt 9 REQUIRED)
  add_library(deps_fmt INTERFACE)
  target_link_libraries(deps_fmt INTERFACE fmt::fmt)
  find_package(nlohmann_json 3.11 REQUIRED)
  add_library(deps_nlohmann INTERFACE)
  target_link_libraries(deps_nlohmann INTERFACE nlohmann_json::nlohmann_json)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(JSONPARSER REQUIRED IMPORTED_TARGET json-parser)
  add_library(deps_jsonparser INTERFACE)
  target_link_libraries(deps_jsonparser INTERFACE PkgConfig::JSONPARSER m)
endif()

target_compile_definitions(deps_boost INTERFACE BOOST_ASIO_NO_DEPRECATED BOOST_URL_NO_LIB BOOST_ASIO_RECYCLING_ALLOCATOR_CACHE_SIZE=4)
if(WIN32)
  # Asio picks its thread type (posix_thread or win_thread) from whether
  # <pthread.h> came before its first header, which differs from file to file
  # with the posix mingw compiler: files that disagree give one io_context two
  # layouts. One choice for every file.
  target_compile_definitions(deps_boost INTERFACE BOOST_ASIO_HAS_PTHREADS=1)
endif()

if(ZEQ_BUILD_TESTS)
  find_package(GTest REQUIRED)
endif()

if(WIN32 AND ZEQ_WINE_RUNNER)
  # Windows test binaries run under Wine (scripts/wine-run keeps one private prefix).
  set(CMAKE_CROSSCOMPILING_EMULATOR "${ZEQ_WINE_RUNNER}")
endif()
