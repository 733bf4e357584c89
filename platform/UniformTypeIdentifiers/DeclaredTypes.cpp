// The table of declared types.
