"""The Python sample module against the library and the simulators (run under
with_simulators.sh, which points the library at them)."""

import re

import pytest

import ztingenico

CREDENTIALS = ("<ZTCLIENTID>client</ZTCLIENTID><ZTKEY>key</ZTKEY><ZTUSER>user</ZTUSER>"
               "<ZTPASS>pass</ZTPASS>")


def sale(amount, form="XML"):
    return (f"<ZTTYPE>{form}</ZTTYPE><TRANSTYPE>SALE</TRANSTYPE><CONNECTTO>127.0.0.1</CONNECTTO>"
            f"{CREDENTIALS}<AMOUNT>{amount}</AMOUNT><URL>2</URL>")


def refund(amount, url="2"):
    return (f"<ZTTYPE>XML</ZTTYPE><TRANSTYPE>REFUND</TRANSTYPE>{CREDENTIALS}"
            f"<AMOUNT>{amount}</AMOUNT><URL>{url}</URL>")


@pytest.fixture(scope="module")
def library():
    return ztingenico.Library()  # ZTINGENICO_LIBRARY names the build's library


@pytest.mark.parametrize("parameters, outcome, expected, why", [
    (sale("12.50"), ztingenico.APPROVED,
     {"RESULT": "APPROVAL", "ZTTRANSACTIONTYPE": "SALE", "AMOUNT": "12.50",
      "MACCOUNT": "XXXXXXXXXXXX1111", "CCTYPE": "VISA"}, "swiped sale"),
    (refund("7.25"), ztingenico.APPROVED,
     {"RESULT": "APPROVAL", "ZTTRANSACTIONTYPE": "CREDIT", "AMOUNT": "7.25"}, "refund"),
    (sale("12.01"), ztingenico.NOT_APPROVED,
     {"RESULT": "DECLINED", "RESTEXT": "DECLINED"}, "declined by the gateway (amount .01)"),
    (sale("9.75", "VAZI"), ztingenico.APPROVED,
     {"e_status": "approved", "e_amount": "9.75", "ISEMV": "0", "LASTFOUR": "1111"},
     "VAZI lines"),
    (sale("9.01", "VAZI"), ztingenico.NOT_APPROVED, {"e_status": "declined"}, "VAZI decline"),
    (refund("5.00", url="no.such.host"), ztingenico.ERROR,
     {"RESULT": "ERROR", "ERRORCODE": "739", "ERRORMESSAGE": "INVALID URL"}, "error result"),
])
def test_on_demand_outcomes(library, parameters, outcome, expected, why):
    result = ztingenico.parse_result(library.process_on_demand(parameters))
    assert ztingenico.outcome(result) == outcome, why
    assert {name: result.get(name) for name in expected} == expected, why


def test_approved_reply_keeps_every_element(library):
    text = library.process_on_demand(sale("3.00"))
    result = ztingenico.parse_result(text)
    assert text.startswith("<?xml")
    assert {"RESULT", "RESTEXT", "ZTUNIQUEID", "AUTHCODE", "AMOUNT"} <= result.keys()
    assert "PAYMENTRESPONSE" not in result  # the wrapper is opened, not kept


def test_card_read_returns_three_tracks(library):
    tracks = library.process_card_read().split("|")
    # Track data: checked, never printed (pytest would show it on a failed comparison).
    assert len(tracks) == 3 and len(tracks[1]) > 20, f"{len(tracks)} parts"


def test_custom_command_round_trips_non_ascii_text(library):
    echo = ("<ZTTYPE>XML</ZTTYPE><TRANSTYPE>TESTPARAM</TRANSTYPE><CONNECTTO>127.0.0.1</CONNECTTO>"
            "<NAME>Zoë Café</NAME>")
    assert library.zt_custom(echo) == f"<RESULT>{echo}</RESULT>"


@pytest.mark.parametrize("text, expected, why", [
    ("<?xml version=\"1.0\"?><PAYMENTRESPONSE><RESULT>APPROVAL</RESULT>"
     "<RESTEXT>A &amp; B &lt;1&gt;</RESTEXT></PAYMENTRESPONSE>",
     {"RESULT": "APPROVAL", "RESTEXT": "A & B <1>"}, "entities in a gateway reply"),
    ("<RESULT>SUCCESS</RESULT><UNITDATA><MODEL>L3000</MODEL><ENCTYPE>2</ENCTYPE></UNITDATA>",
     {"RESULT": "SUCCESS", "MODEL": "L3000", "ENCTYPE": "2"}, "nested elements are opened"),
    ("e_status=approved\ne_restext=A=B\nEXPYYMM=\n",
     {"e_status": "approved", "e_restext": "A=B", "EXPYYMM": ""}, "VAZI: first = splits"),
    ("", {}, "empty text"),
])
def test_parse_result(text, expected, why):
    assert ztingenico.parse_result(text) == expected, why


def test_gateway_error_reply_is_not_an_error_result():
    # The gateway's own refusal has RESULT ERROR but no ERRORCODE: nothing was charged.
    result = ztingenico.parse_result(
        "<?xml version=\"1.0\"?><PAYMENTRESPONSE><RESULT>ERROR</RESULT>"
        "<RESTEXT>MALFORMED REQUEST: x</RESTEXT></PAYMENTRESPONSE>")
    assert ztingenico.outcome(result) == ztingenico.NOT_APPROVED


@pytest.mark.parametrize("argv, status, last_line", [
    (["ondemand", refund("4.00")], 0, r"approved"),
    (["ondemand", refund("4.00", url="no.such.host")], 2, r"error"),
    (["custom", "GETINFO|127.0.0.1"], 0, r"approved"),
    (["cardread"], 0, r"tracks read: track1 \(\d+ characters\), track2 \(\d+ characters\)"),
])
def test_program(capsys, argv, status, last_line):
    assert ztingenico.main(["ztingenico.py"] + argv) == status
    assert re.fullmatch(last_line, capsys.readouterr().out.splitlines()[-1])
