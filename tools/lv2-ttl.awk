# Mends the dsp.ttl that JUCE writes for the LV2 bundle.
# - A scale point carries the plain value of its choice (0, 1, 2, ...), in the units of the
#   parameter's range, where JUCE writes the normalised fraction.
# - The atom ports' minimum size leaves room for a report of every parameter on top of JUCE's own
#   messages.
# - The side-chain's ports (the second input group, which JUCE marks optional) are marked as a
#   side-chain, so that hosts offer them as one rather than as more main inputs.
/lv2:scalePoint/ { point = 0 }
/^[ \t]*rdf:value / { sub(/rdf:value [^ ;]+/, "rdf:value " point++) }
match($0, /rsz:minimumSize [0-9]+/) {
    size = substr($0, RSTART + 16, RLENGTH - 16) * 2
    sub(/rsz:minimumSize [0-9]+/, "rsz:minimumSize " size)
}
{ print }
/pg:group plug:input_group_2 ;/ { print "\t\tlv2:portProperty lv2:isSideChain ;" }
/^plug:input_group_2$/ { sideChainGroup = 1 }
sideChainGroup && /a pg:InputGroup ;/ { print "\tpg:sideChainOf plug:input_group_1 ;"; sideChainGroup = 0 }
