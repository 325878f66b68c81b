SELECT a -- trailing comment
/* block
comment */ , bFROM t