# Shared libraries that only some commands use, loaded at their first use.
#
# A program linked with one of these libraries normally loads it, and all it
# depends on, at every start: libcurl alone brings TLS, Kerberos and LDAP,
# espeak-ng the sound servers. A lookup needs none of them. For such a
# library, sonavel_lazy_library() makes a static library of stubs instead:
# one small function per exported function of the library, with the same
# name, that jumps through a table. Each table entry first points at a
# resolver, which opens the library with dlopen and puts the real address in
# its place, so later calls cost one indirect jump. The sources keep calling
# the library's functions as before, through its own headers.
#
# When the library cannot be opened, the call throws
# sonavel::platform::LibraryError with a Chinese message naming the library
# and what needs it.
#
# Stubs are x86-64 (System V) assembly; elsewhere, or with
# SONAVEL_LAZY_LIBRARIES off, the library is linked as usual.

include_guard(GLOBAL)

set(_lazy_default OFF)
if(CMAKE_SYSTEM_NAME STREQUAL "Linux" AND CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
  set(_lazy_default ON)
endif()
option(SONAVEL_LAZY_LIBRARIES "Load the optional shared libraries at first use (x86-64 Linux)" ${_lazy_default})

if(SONAVEL_LAZY_LIBRARIES)
  enable_language(ASM)
  # What the stubs call: opening the library and finding the function.
  add_library(sonavel_lazy STATIC ${CMAKE_CURRENT_LIST_DIR}/../src/platform/lazy/lazy_library.cpp)
  target_include_directories(sonavel_lazy PUBLIC ${CMAKE_CURRENT_LIST_DIR}/../src)
  target_compile_options(sonavel_lazy PRIVATE -Wall -Wextra -Wpedantic)
  target_link_libraries(sonavel_lazy PUBLIC ${CMAKE_DL_LIBS})
  # For the tests of the stubs, which have nothing to test without them.
  target_compile_definitions(sonavel_lazy INTERFACE SONAVEL_LAZY_LIBRARIES=1)
endif()

# sonavel_lazy_library(NAME FROM <imported target> PURPOSE <text> [CXX]
#                      [LIBRARIES <file name regex>] [SYMBOLS <symbol regex>])
# Defines the target NAME: the stubs of the shared objects FROM links with
# (those whose file name matches LIBRARIES, default all), with FROM's include
# directories and compile options but not its libraries. SYMBOLS limits the
# stubs to matching names (a C++ library exports template instances of the
# standard library too, which must stay the program's own). PURPOSE says in
# Chinese what the library is for ("联网查词"), for the message when it is
# missing. CXX marks a C++ library: the type information of its classes is
# data, which no stub can stand for, and UBSan's checks of dynamic types
# need it, so with SONAVEL_SANITIZE such a library is linked as usual.
function(sonavel_lazy_library name)
  cmake_parse_arguments(A "CXX" "FROM;PURPOSE;LIBRARIES;SYMBOLS" "" ${ARGN})
  if(NOT SONAVEL_LAZY_LIBRARIES OR (A_CXX AND SONAVEL_SANITIZE))
    add_library(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE ${A_FROM})
    return()
  endif()
  if(NOT A_LIBRARIES)
    set(A_LIBRARIES ".")
  endif()
  if(NOT A_SYMBOLS)
    set(A_SYMBOLS ".")
  endif()
  get_target_property(links ${A_FROM} INTERFACE_LINK_LIBRARIES)
  if(NOT links)  # a module's imported target (ZLIB::ZLIB) names its one file
    get_target_property(links ${A_FROM} LOCATION)
  endif()
  get_target_property(includes ${A_FROM} INTERFACE_INCLUDE_DIRECTORIES)
  get_target_property(options ${A_FROM} INTERFACE_COMPILE_OPTIONS)
  set(sources)
  set(index 0)
  foreach(file IN LISTS links)
    get_filename_component(file_name "${file}" NAME)
    if(NOT IS_ABSOLUTE "${file}" OR NOT file_name MATCHES "${A_LIBRARIES}")
      continue()
    endif()
    execute_process(COMMAND ${CMAKE_OBJDUMP} -p "${file}" OUTPUT_VARIABLE dynamic RESULT_VARIABLE failed)
    if(failed OR NOT dynamic MATCHES "SONAME +([^\n ]+)")
      message(FATAL_ERROR "sonavel_lazy_library(${name}): no SONAME in ${file}")
    endif()
    set(soname "${CMAKE_MATCH_1}")
    execute_process(COMMAND ${CMAKE_NM} -D --defined-only "${file}" OUTPUT_VARIABLE exported RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR "sonavel_lazy_library(${name}): cannot list the symbols of ${file}")
    endif()
    string(REPLACE "\n" ";" exported "${exported}")
    set(symbols)
    foreach(line IN LISTS exported)
      # Functions only ("T", "i"); a data symbol or a weak one (an inline or
      # template instance the program may define itself) keeps no stub.
      if(line MATCHES "^[0-9a-fA-F]+ [Ti] ([A-Za-z_][A-Za-z0-9_]*)(@.*)?$")
        set(symbol "${CMAKE_MATCH_1}")
        if(symbol MATCHES "${A_SYMBOLS}" AND NOT symbol MATCHES "^_(init|fini)$")
          list(APPEND symbols "${symbol}")
        endif()
      endif()
    endforeach()
    list(REMOVE_DUPLICATES symbols)
    list(LENGTH symbols count)
    if(count EQUAL 0)
      message(FATAL_ERROR "sonavel_lazy_library(${name}): no functions in ${file}")
    endif()
    string(MAKE_C_IDENTIFIER "${name}_${index}" id)
    math(EXPR index "${index} + 1")
    set(desc "${id}")
    set(table "${id}_table")
    # The stubs, the jump table and the shared resolving entry.
    set(asm "# Generated by sonavel_lazy_library: stubs of ${soname}.\n\t.text\n")
    set(names "")
    set(entries "")
    set(i 0)
    foreach(symbol IN LISTS symbols)
      math(EXPR offset "${i} * 8")
      string(APPEND asm "\t.globl ${symbol}\n\t.hidden ${symbol}\n\t.type ${symbol}, @function\n\t.p2align 3\n"
                        "${symbol}:\n\t.cfi_startproc\n\tjmp *${table}+${offset}(%rip)\n\t.cfi_endproc\n"
                        "\t.size ${symbol}, .-${symbol}\n.Lfirst_${i}:\n\tmovl $${i}, %r11d\n\tjmp .Lresolve\n")
      string(APPEND entries "\t.quad .Lfirst_${i}\n")
      string(APPEND names "    \"${symbol}\",\n")
      math(EXPR i "${i} + 1")
    endforeach()
    string(APPEND asm [=[
# Every argument register is kept across the resolver (%al counts the vector
# registers of a variadic call), then the call goes on to the real function
# as if made directly. %r11 carries the stub's index.
	.p2align 4
.Lresolve:
	.cfi_startproc
	pushq %rbp
	.cfi_def_cfa_offset 16
	.cfi_offset %rbp, -16
	movq %rsp, %rbp
	.cfi_def_cfa_register %rbp
	pushq %rdi
	pushq %rsi
	pushq %rdx
	pushq %rcx
	pushq %r8
	pushq %r9
	pushq %rax
	subq $136, %rsp
	movdqa %xmm0, 0(%rsp)
	movdqa %xmm1, 16(%rsp)
	movdqa %xmm2, 32(%rsp)
	movdqa %xmm3, 48(%rsp)
	movdqa %xmm4, 64(%rsp)
	movdqa %xmm5, 80(%rsp)
	movdqa %xmm6, 96(%rsp)
	movdqa %xmm7, 112(%rsp)
	leaq DESC(%rip), %rdi
	movq %r11, %rsi
	call sonavel_lazy_resolve
	movq %rax, %r11
	movdqa 0(%rsp), %xmm0
	movdqa 16(%rsp), %xmm1
	movdqa 32(%rsp), %xmm2
	movdqa 48(%rsp), %xmm3
	movdqa 64(%rsp), %xmm4
	movdqa 80(%rsp), %xmm5
	movdqa 96(%rsp), %xmm6
	movdqa 112(%rsp), %xmm7
	addq $136, %rsp
	popq %rax
	popq %r9
	popq %r8
	popq %rcx
	popq %rdx
	popq %rsi
	popq %rdi
	popq %rbp
	.cfi_def_cfa %rsp, 8
	jmp *%r11
	.cfi_endproc

	.data
	.p2align 3
	.globl TABLE
	.hidden TABLE
TABLE:
]=])
    string(REPLACE "DESC" "${desc}" asm "${asm}")
    string(REPLACE "TABLE" "${table}" asm "${asm}")
    string(APPEND asm "${entries}\n\t.section .note.GNU-stack,\"\",@progbits\n")
    string(CONCAT cpp "// Generated by sonavel_lazy_library: where the stubs of ${soname} find it.\n"
            "#include \"platform/lazy/lazy_library.h\"\n\n"
            "extern \"C\" __attribute__((visibility(\"hidden\"))) void* ${table}[];\n\n"
            "namespace {\nconst char* const kNames[] = {\n${names}};\n}  // namespace\n\n"
            "extern \"C\" {\n__attribute__((visibility(\"hidden\"))) sonavel::platform::LazyLibrary ${desc}{\n"
            "    \"${soname}\", \"${A_PURPOSE}\", kNames, ${table}, ${count}};\n}\n")
    set(out "${CMAKE_CURRENT_BINARY_DIR}/lazy/${id}")
    # Rewritten only when changed, so that a new configure rebuilds nothing.
    file(WRITE "${out}.S.new" "${asm}")
    file(WRITE "${out}.cpp.new" "${cpp}")
    file(COPY_FILE "${out}.S.new" "${out}.S" ONLY_IF_DIFFERENT)
    file(COPY_FILE "${out}.cpp.new" "${out}.cpp" ONLY_IF_DIFFERENT)
    file(REMOVE "${out}.S.new" "${out}.cpp.new")
    list(APPEND sources "${out}.S" "${out}.cpp")
    # The stubs follow the library: a new version is listed again.
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${file}")
  endforeach()
  if(NOT sources)
    message(FATAL_ERROR "sonavel_lazy_library(${name}): ${A_FROM} links no shared object matching ${A_LIBRARIES}")
  endif()
  add_library(${name} STATIC ${sources})
  target_link_libraries(${name} PUBLIC sonavel_lazy)
  if(includes)
    target_include_directories(${name} SYSTEM INTERFACE ${includes})
  endif()
  if(options)
    target_compile_options(${name} INTERFACE ${options})
  endif()
endfunction()
