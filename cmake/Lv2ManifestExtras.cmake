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
