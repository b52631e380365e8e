// text_utils
