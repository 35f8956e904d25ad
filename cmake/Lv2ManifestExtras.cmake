# Run after the framework writes the LV2 manifest and description. The
# framework types an effect only lv2:Plugin, hangs its doap properties on the
# plug-in itself (lv2_validate wants their subject to be a doap:Project, and a
# doap:Project type makes hosts show the doap class as the category) with an
# empty homepage and email, labels discrete parameters on 0..1 although their
# range is plain, and marks them with lv2:portProperty, which LV2 defines for
# ports only. This script mends all of
# that and declares the program property the framework uses in its presets.
# Arguments: -DMANIFEST=<path> -DURI=<plug-in URI>
cmake_minimum_required(VERSION 3.22)

set(VTL_LV2_CLASS "http://lv2plug.in/ns/lv2core#ModulatorPlugin")
set(VTL_LV2_PROJECT "${URI}#project")

file(APPEND "${MANIFEST}" "
<${URI}>
\ta <${VTL_LV2_CLASS}> .

<${URI}:Program>
\ta <http://www.w3.org/1999/02/22-rdf-syntax-ns#Property> ;
\trdfs:label \"Program\" ;
\trdfs:range xsd:int .
")

get_filename_component(VTL_LV2_DIR "${MANIFEST}" DIRECTORY)
set(VTL_LV2_DSP "${VTL_LV2_DIR}/dsp.ttl")
if(NOT EXISTS "${VTL_LV2_DSP}")
    return()
endif()
file(READ "${VTL_LV2_DSP}" VTL_LV2_TEXT)
string(REGEX REPLACE "\tlv2:portProperty lv2:enumeration (, lv2:toggled )?;\n" "" VTL_LV2_TEXT "${VTL_LV2_TEXT}")

# The framework writes the maintainer's homepage and email as "<>" when none
# is set, which readers resolve to this file's own path: they go.
string(REPLACE "\t\tfoaf:homepage <> ;\n" "" VTL_LV2_TEXT "${VTL_LV2_TEXT}")
string(REPLACE "\t\tfoaf:mbox <> ;\n" "" VTL_LV2_TEXT "${VTL_LV2_TEXT}")

# The plug-in's class, stated here as in the manifest, so that every reader
# shows it (its type is the only "a lv2:Plugin" line, below its editor's); its
# maintainer and release moved to the doap:Project it belongs to
# (lv2:project), where hosts look for them as well.
string(REPLACE "\ta lv2:Plugin ;\n" "" VTL_LV2_UNTYPED "${VTL_LV2_TEXT}")
string(LENGTH "${VTL_LV2_TEXT}" VTL_LV2_TYPED_LENGTH)
string(LENGTH "${VTL_LV2_UNTYPED}" VTL_LV2_UNTYPED_LENGTH)
math(EXPR VTL_LV2_TYPE_COUNT "(${VTL_LV2_TYPED_LENGTH} - ${VTL_LV2_UNTYPED_LENGTH}) / 16")
if(NOT VTL_LV2_TYPE_COUNT EQUAL 1)
    message(FATAL_ERROR "dsp.ttl: ${VTL_LV2_TYPE_COUNT} plug-in types where one was expected")
endif()
string(REPLACE "\ta lv2:Plugin ;\n" "\ta lv2:Plugin , <${VTL_LV2_CLASS}> ;\n" VTL_LV2_TEXT "${VTL_LV2_TEXT}")
set(VTL_LV2_DOAP_RE "(\tlv2:microVersion [0-9]+ ;\n)(\tdoap:maintainer \\[\n[^]]*\\] ;\n\tdoap:release \\[\n[^]]*\\] ;\n)")
string(REGEX MATCH "${VTL_LV2_DOAP_RE}" VTL_LV2_DOAP "${VTL_LV2_TEXT}")
if(VTL_LV2_DOAP)
    set(VTL_LV2_PEOPLE "${CMAKE_MATCH_2}")
    string(REGEX MATCH "\tdoap:name \"[^\"\n]*\" ;\n" VTL_LV2_NAME "${VTL_LV2_TEXT}")
    string(REGEX REPLACE "${VTL_LV2_DOAP_RE}" "\\1\tlv2:project <${VTL_LV2_PROJECT}> ;\n" VTL_LV2_TEXT "${VTL_LV2_TEXT}")
    string(REGEX REPLACE " ;\n$" " .\n" VTL_LV2_PEOPLE "${VTL_LV2_PEOPLE}")
    string(APPEND VTL_LV2_TEXT "\n<${VTL_LV2_PROJECT}>\n\ta doap:Project ;\n${VTL_LV2_NAME}${VTL_LV2_PEOPLE}")
endif()

# Scale points: the framework writes the k-th of n labels at k / (n - 1); hosts
# send and read plain values, so each label moves to min + k (max - min) / (n - 1),
# the value the parameter takes (the option index of a choice).
set(VTL_LV2_DONE "")
while(TRUE)
    string(FIND "${VTL_LV2_TEXT}" "\tlv2:scalePoint [" at)
    if(at EQUAL -1)
        break()
    endif()
    string(SUBSTRING "${VTL_LV2_TEXT}" 0 ${at} head)
    string(SUBSTRING "${VTL_LV2_TEXT}" ${at} -1 VTL_LV2_TEXT)
    if(NOT head MATCHES "\tlv2:minimum ([^ \t\n]+) ;\n\tlv2:maximum ([^ \t\n]+)[\t ]*;\n$")
        message(FATAL_ERROR "dsp.ttl: scale points without a range before them")
    endif()
    set(low "${CMAKE_MATCH_1}")
    set(high "${CMAKE_MATCH_2}")
    string(FIND "${VTL_LV2_TEXT}" "] .\n" end)
    string(SUBSTRING "${VTL_LV2_TEXT}" 0 ${end} points)
    string(SUBSTRING "${VTL_LV2_TEXT}" ${end} -1 VTL_LV2_TEXT)
    string(REGEX MATCHALL "rdf:value [^ \n;]+" values "${points}")
    list(LENGTH values count)
    if(NOT low MATCHES "^-?[0-9]+$" OR NOT high MATCHES "^-?[0-9]+$" OR count LESS 2)
        message(FATAL_ERROR "dsp.ttl: scale points on the range ${low}..${high} (${count} labels)")
    endif()
    math(EXPR span "${high} - ${low}")
    math(EXPR remainder "${span} % (${count} - 1)")
    if(NOT remainder EQUAL 0)
        message(FATAL_ERROR "dsp.ttl: ${count} labels do not fit the steps of ${low}..${high}")
    endif()
    string(APPEND VTL_LV2_DONE "${head}")
    set(k 0)
    while(TRUE)
        string(FIND "${points}" "rdf:value " p)
        if(p EQUAL -1)
            break()
        endif()
        math(EXPR p "${p} + 10")
        string(SUBSTRING "${points}" 0 ${p} before)
        string(SUBSTRING "${points}" ${p} -1 points)
        string(FIND "${points}" " ;" q)
        string(SUBSTRING "${points}" ${q} -1 points)
        math(EXPR value "${low} + ${k} * ${span} / (${count} - 1)")
        string(APPEND VTL_LV2_DONE "${before}${value}")
        math(EXPR k "${k} + 1")
    endwhile()
    string(APPEND VTL_LV2_DONE "${points}")
endwhile()
string(APPEND VTL_LV2_DONE "${VTL_LV2_TEXT}")
file(WRITE "${VTL_LV2_DSP}" "${VTL_LV2_DONE}")

# The editor's description: the framework lists ui:noUserResize, a feature, as
# extension data and opts:interface, extension data, as a feature; lv2_validate
# rejects both. The UI answers for them at run time all the same.
set(VTL_LV2_UI "${VTL_LV2_DIR}/ui.ttl")
if(EXISTS "${VTL_LV2_UI}")
    file(READ "${VTL_LV2_UI}" VTL_LV2_TEXT)
    string(REPLACE "\t\tui:noUserResize ,\n" "" VTL_LV2_TEXT "${VTL_LV2_TEXT}")
    string(REPLACE "\tlv2:optionalFeature\n\t\tui:resize ,\n\t\topts:interface ,\n"
                   "\tlv2:optionalFeature\n\t\tui:resize ,\n" VTL_LV2_TEXT "${VTL_LV2_TEXT}")
    file(WRITE "${VTL_LV2_UI}" "${VTL_LV2_TEXT}")
endif()
