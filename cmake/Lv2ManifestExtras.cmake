# Run after the framework writes the LV2 manifest: declares the plug-in a
# doap:Project (the subject of its doap properties) and the program property the
# framework uses in its presets, so that lv2_validate finds no undefined terms.
# Arguments: -DMANIFEST=<path> -DURI=<plug-in URI>
file(APPEND "${MANIFEST}" "
<${URI}>
\ta <http://usefulinc.com/ns/doap#Project> .

<${URI}:Program>
\ta <http://www.w3.org/1999/02/22-rdf-syntax-ns#Property> ;
\trdfs:label \"Program\" ;
\trdfs:range xsd:int .
")

# The framework marks discrete parameters with lv2:portProperty, which LV2
# defines for ports only; those lines are dropped from the parameters.
get_filename_component(VTL_LV2_DIR "${MANIFEST}" DIRECTORY)
set(VTL_LV2_DSP "${VTL_LV2_DIR}/dsp.ttl")
if(EXISTS "${VTL_LV2_DSP}")
    file(READ "${VTL_LV2_DSP}" VTL_LV2_TEXT)
    string(REGEX REPLACE "\tlv2:portProperty lv2:enumeration (, lv2:toggled )?;\n" "" VTL_LV2_TEXT "${VTL_LV2_TEXT}")
    file(WRITE "${VTL_LV2_DSP}" "${VTL_LV2_TEXT}")
endif()
