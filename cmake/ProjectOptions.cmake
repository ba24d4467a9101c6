# Options shared by every target of the project, as INTERFACE targets so that
# each component states what it wants instead of inheriting global flags.

add_library(project_options INTERFACE)
target_compile_features(project_options INTERFACE cxx_std_20)

add_library(project_warnings INTERFACE)
target_compile_options(project_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast
  -Wcast-align -Woverloaded-virtual -Wnull-dereference -Wformat=2)

set(PYLONNE_SANITIZE "" CACHE STRING "Sanitizers to build with: empty, address, thread")
if(PYLONNE_SANITIZE STREQUAL "address")
  target_compile_options(project_options INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(project_options INTERFACE -fsanitize=address,undefined)
elseif(PYLONNE_SANITIZE STREQUAL "thread")
  # Asio fences its handler memory with atomic_thread_fence, which TSan does not
  # model; gcc says so once per translation unit.
  target_compile_options(project_options INTERFACE -fsanitize=thread -fno-omit-frame-pointer -Wno-tsan)
  target_link_options(project_options INTERFACE -fsanitize=thread)
endif()
