// deployment_settings
