// error_codes
