"""Ordered-dictionary helpers."""


def update_ordered_dict_key(ord_dict, old_key, new_key):
    """Renames ``old_key`` to ``new_key`` in place, keeping the value and its position.

    Renaming onto another key that already exists would drop that entry, so it
    is refused with KeyError and the dictionary is left as it was.
    """
    old_key_index = tuple(ord_dict.keys()).index(old_key)
    if new_key in ord_dict and tuple(ord_dict.keys()).index(new_key) != old_key_index:
        raise KeyError(
            "update_ordered_dict_key(): the new key {!r} is already another key "
            "of the dictionary".format(new_key))
    ord_dict[new_key] = ord_dict.pop(old_key)
    new_keys = tuple(ord_dict.keys())
    # The renamed entry went to the end; move the entries that followed it
    # behind it again.
    for i in range(old_key_index, len(ord_dict) - 1):
        ord_dict.move_to_end(new_keys[i])
