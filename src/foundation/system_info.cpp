// system_info
