# Which folder may use which: each library target names the darvik_* targets it may link, and
# the configuration stops when a target links another one. The README's layout section lists
# the same; tests/layout/includes.sh holds the sources' includes to it.
set(DARVIK_LAYERS
    "darvik_text:"
    "darvik_afx:"
    "darvik_pdh:darvik_afx"
    "darvik_bus:darvik_afx"
    "darvik_headless:darvik_afx"
    "darvik_fltk:darvik_afx"
    "darvik_tui:darvik_afx"
    "darvik_main:darvik_afx,darvik_fltk,darvik_tui"
    "darvik_counters:darvik_afx,darvik_pdh"
    "darvik_dayfiles:darvik_afx,darvik_pdh"
    "darvik_links:darvik_afx,darvik_pdh,darvik_bus,darvik_text"
    "darvik_apps:darvik_afx,darvik_apps_protocol,darvik_dayfiles,darvik_text"
    "darvik_plan:darvik_afx,darvik_dayfiles,darvik_text"
    "darvik_plan_notifier:darvik_afx,darvik_plan,darvik_bus"
    "darvik_metrics:darvik_afx,darvik_apps,darvik_text"
    "darvik_panel:darvik_afx,darvik_bus,darvik_plan,darvik_text,darvik_icon"
    "darvik_history:darvik_afx,darvik_apps,darvik_dayfiles,darvik_plan,darvik_text"
    "darvik_report:darvik_afx,darvik_apps,darvik_dayfiles,darvik_metrics,darvik_plan,darvik_text"
    "darvik_accounting:darvik_afx,darvik_apps,darvik_counters,darvik_dayfiles,darvik_links,darvik_metrics,darvik_plan,darvik_plan_notifier,darvik_text"
    "darvik_app:darvik_afx,darvik_apps,darvik_counters,darvik_dayfiles,darvik_history,darvik_links,darvik_metrics,darvik_plan,darvik_plan_notifier,darvik_panel,darvik_text"
    "darvik_res:darvik_afx,darvik_icon"
    "darvik_icon:"
    "darvik_apps_protocol:darvik_text"
    "darvik_apps_service:darvik_apps_protocol,darvik_text"
)

function(darvik_check_layers)
    foreach(entry IN LISTS DARVIK_LAYERS)
        string(REPLACE ":" ";" parts "${entry}")
        list(GET parts 0 target)
        list(LENGTH parts count)
        set(allowed "")
        if(count GREATER 1)
            list(GET parts 1 allowed)
            string(REPLACE "," ";" allowed "${allowed}")
        endif()
        if(NOT TARGET ${target})
            message(FATAL_ERROR "layers: no target ${target}")
        endif()
        get_target_property(links ${target} LINK_LIBRARIES)
        if(NOT links)
            set(links "")
        endif()
        foreach(link IN LISTS links)
            if(link MATCHES "^darvik_" AND NOT link IN_LIST allowed)
                message(FATAL_ERROR "layers: ${target} links ${link}, which its layer may not use")
            endif()
        endforeach()
    endforeach()
endfunction()
