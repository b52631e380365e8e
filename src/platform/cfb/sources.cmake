# The compound-file engine.
list(APPEND sources
)
