# The browser plug-in: Create to load end of the store page from the
# development platform, the first window with the engine's start and then one
# more, and the memory (PSS) of the client with its engine processes while a
# store page is open (bench_browser).
if(TARGET TvrChromeWnd AND TARGET TvrAppCore AND TARGET devplatform_testsupport AND TARGET TvrWebScheme)
  find_package(Qt6 REQUIRED COMPONENTS Core Widgets)
  tvr_benchmark(bench_browser SOURCES browser/BrowserBench.cpp
    LIBS tvr_interfaces TvrWebScheme TvrDuiLib devplatform_testsupport Qt6::Core Qt6::Widgets ${CMAKE_DL_LIBS})
  target_compile_definitions(bench_browser PRIVATE
    TVR_APPCORE_LIBRARY="$<TARGET_FILE:TvrAppCore>"
    TVR_BROWSER_PLUGIN="$<TARGET_FILE:TvrChromeWnd>")
  add_dependencies(bench_browser TvrAppCore TvrChromeWnd devplatform tvr_skin)
endif()
