"""Console lines of report steps, their parameters, attachments and fixtures.

Everything is logged into a custom logger called alluretestlogger, held in
``testlogger``. This logger takes care of all the formatting needed to print
the steps neatly for all its handlers, which were at first attached to the
root logger, pytest's real-time log output among them: a filter stamps every
record with the current indentation (``record.indentation``, a text of
blanks) and the handlers' formatter prints it in front of the message. The
module attaches no handler, sets no formatter and sets no level.
"""

import logging

from orvane.allure_commons import display_text

testlogger = logging.getLogger("alluretestlogger")
testlogger.propagate = False
# One counter for the whole process, kept on the logger so that whoever
# configures the logger by name shares it.
testlogger.indentation = 0


class IndentationFilter(logging.Filter):
    """Adds an 'indentation' attribute with the current indentation to the
    records, so that the logger's formatter can later print the message
    properly."""

    def filter(self, record):
        # Blanks only; a counter at or below 0 gives the empty text.
        record.indentation = " " * testlogger.indentation
        return True


testlogger.addFilter(IndentationFilter())


def _format_argval(argval):
    """Remove newlines and limit max length"""
    max_arg_length = 100
    argval = argval.replace("\n", " ")
    if len(argval) > max_arg_length:
        argval = argval[:3] + " ... " + argval[-max_arg_length:]
    return argval


def log(msg):
    # No %-style arguments: a "%" in the message is written as given.
    testlogger.info(msg)


def start_step(title, params):
    step_prefix = "> "
    testlogger.info("{}{}".format(step_prefix, title))
    step_spacing = " " * len(step_prefix)
    if params:
        param_list = list(params.items())
        for arg_name, arg_val in param_list:
            icon = "\u2514" if arg_name == param_list[-1][0] else "\u251c"
            # Bounded, and never failing on a value whose text cannot be made.
            testlogger.info("{}  {}- {} = {}".format(step_spacing, icon, arg_name,
                                                     display_text(arg_val)))
    # The step's own lines stay at the column of its siblings; what happens
    # inside it goes one level deeper.
    testlogger.indentation += 4


def stop_step():
    testlogger.indentation -= 4


def start_fixture(fixture_name):
    testlogger.info("[Fixture] {}".format(fixture_name))
    testlogger.indentation += 4


def stop_fixture():
    testlogger.indentation -= 4
