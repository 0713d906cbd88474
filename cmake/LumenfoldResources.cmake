# Embedded resource blobs. Filled in as generated resources are added under resources/.
function(lumenfold_embed_resources target)
endfunction()
