// zlib inflate of entry data.
