/*
 * Checks parse_frame, which turns one OCPP-J text into a Call, CallResult or CallError, or into a
 * ParseError carrying a name. It also checks build_call, build_call_result and build_call_error,
 * which write frames. describe flattens each outcome into one pipe-separated line, so every table
 * row is a plain text pair. The cases cover loose handling of the elements after the type, strict
 * checks on the type number and the JSON text, a nesting limit, and the sorted compact UTF-8
 * output of the builders, which must parse back to the same outcome.
 */
#include "ocpp/frame.hpp"

#include <gtest/gtest.h>

#include <string>
#include <variant>

namespace ocpp {
namespace {

// One line per outcome, so a table can state what each text must give.
std::string describe(const ParseOutcome& outcome) {
  // There is one operator per alternative of the outcome, so std::visit calls the one for the held
  // type. An alternative without an operator would not compile.
  struct Visitor {
    std::string operator()(const Call& c) const {
      // Payloads are shown through to_compact, so the key order in the input does not matter.
      return "Call|" + c.id + "|" + c.action + "|" + to_compact(c.payload);
    }
    std::string operator()(const CallResult& r) const {
      return "CallResult|" + r.id + "|" + to_compact(r.payload);
    }
    std::string operator()(const CallError& e) const {
      return "CallError|" + e.id + "|" + e.code + "|" + e.description + "|" + to_compact(e.details);
    }
    std::string operator()(const ParseError& e) const { return "error:" + e.name; }
  };
  return std::visit(Visitor{}, outcome);
}

struct ParseCase {
  std::string text;
  std::string expected;
};

void expect_outcomes(std::initializer_list<ParseCase> cases) {
  for (const auto& c : cases) {
    EXPECT_EQ(describe(parse_frame(c.text)), c.expected) << "text: " << c.text;
  }
}

TEST(ParseFrame, Calls) {
  // Rows show that a missing payload becomes {} while a JSON null stays null, that elements after
  // the payload are ignored, and that an id that is not a string becomes empty instead of failing.
  // The action must be a non-empty string.
  expect_outcomes({{R"([2,"1","Heartbeat"])", "Call|1|Heartbeat|{}"},
                   {R"([2,"1","Heartbeat",{}])", "Call|1|Heartbeat|{}"},
                   {R"([2,"1","Heartbeat",null])", "Call|1|Heartbeat|null"},
                   {R"([2,"1","A",[1,"x"],"extra",7])", "Call|1|A|[1,\"x\"]"},
                   {R"([2,7,"A",{}])", "Call||A|{}"},
                   {R"([2,null,"A",{}])", "Call||A|{}"},
                   {R"([2,"1","",{}])", "error:missing_action"},
                   {R"([2,"1",5,{}])", "error:missing_action"},
                   {R"([2,"1",null])", "error:missing_action"},
                   {R"([2,"1",["A"],{}])", "error:missing_action"},
                   {"[2,\"\\u00e9\",\"充电\",{\"k\":\"\\u00e9\",\"a\":1}]",
                    "Call|é|充电|{\"a\":1,\"k\":\"é\"}"}});
}

TEST(ParseFrame, ResultsAndErrors) {
  expect_outcomes({{R"([3,"1",{"a":1}])", "CallResult|1|{\"a\":1}"},
                   {R"([3,"1",{"a":1},"ignored"])", "CallResult|1|{\"a\":1}"},
                   {R"([3,"1",null])", "CallResult|1|null"},
                   {R"([3,"1",[]])", "CallResult|1|[]"},
                   {R"([4,"1","Busy"])", "CallError|1|Busy||{}"},
                   {R"([4,"1","Busy","why",{"x":[1]}])", "CallError|1|Busy|why|{\"x\":[1]}"},
                   {R"([4,"1",9,"d",[1]])", "CallError|1|GenericError|d|[1]"},
                   {R"([4,"1",null,5,null])", "CallError|1|GenericError||null"},
                   {R"([4,"1","C","d",{},"ignored"])", "CallError|1|C|d|{}"}});
}

TEST(ParseFrame, MessageTypes) {
  // Only the integers 2, 3 and 4 are accepted. The float forms 2.0 and 2e0, the string "2" and -0
  // all fail. 4294967298 is 2^32 + 2 and 18446744073709551618 is 2^64 + 2, so a type cut to 32 or
  // 64 bits would read as 2. Both must still fail.
  expect_outcomes({{R"([2.0,"1","A",{}])", "error:unknown_message_type"},
                   {R"([2e0,"1","A",{}])", "error:unknown_message_type"},
                   {R"([2E0,"1","A",{}])", "error:unknown_message_type"},
                   {R"([-2,"1","A",{}])", "error:unknown_message_type"},
                   {R"(["2","1","A",{}])", "error:unknown_message_type"},
                   {R"([true,"1","A",{}])", "error:unknown_message_type"},
                   {R"([null,"1","A",{}])", "error:unknown_message_type"},
                   {R"([[2],"1","A",{}])", "error:unknown_message_type"},
                   {R"([0,"1","A",{}])", "error:unknown_message_type"},
                   {R"([-0,"1","A",{}])", "error:unknown_message_type"},
                   {R"([1,"1","A",{}])", "error:unknown_message_type"},
                   {R"([5,"1","A",{}])", "error:unknown_message_type"},
                   {R"([18446744073709551615,"1","A"])", "error:unknown_message_type"},
                   {R"([18446744073709551618,"1","A"])", "error:unknown_message_type"},
                   {R"([4294967298,"1","A"])", "error:unknown_message_type"}});
}

TEST(ParseFrame, NotArrays) {
  // Anything that is not an array of at least three elements gets this name, whatever its content.
  expect_outcomes({{R"({"a":[2,"1","A"]})", "error:not_ocpp_j_array"},
                   {R"("text")", "error:not_ocpp_j_array"},
                   {"42", "error:not_ocpp_j_array"},
                   {"null", "error:not_ocpp_j_array"},
                   {"[]", "error:not_ocpp_j_array"},
                   {R"([2,"1"])", "error:not_ocpp_j_array"},
                   // The length is tested before the type.
                   {R"([9,"1"])", "error:not_ocpp_j_array"}});
}

TEST(ParseFrame, TextForms) {
  // Only space, tab, CR and LF may surround the array. Other white space, leading UTF-8 marks,
  // trailing bytes, a second value, comments, single quotes, leading zeros, NaN, malformed UTF-8,
  // lone surrogates and raw line breaks inside strings are all rejected.
  expect_outcomes({{"", "error:invalid_json"},
                   {" \t\r\n", "error:invalid_json"},
                   {"[2,\"1\",\"A\",{}]\n", "Call|1|A|{}"},
                   {" \t\r\n[2,\"1\",\"A\",{}] \t\r\n", "Call|1|A|{}"},
                   {"[2,\"1\",\"A\",{}]x", "error:invalid_json"},
                   {"[2,\"1\",\"A\",{}] [1]", "error:invalid_json"},
                   {"[2,\"1\",\"A\",{}]\f", "error:invalid_json"},
                   {"\v[2,\"1\",\"A\",{}]", "error:invalid_json"},
                   {"\xC2\xA0[2,\"1\",\"A\",{}]", "error:invalid_json"},
                   {"\xEF\xBB\xBF[2,\"1\",\"A\",{}]", "error:invalid_json"},
                   {std::string("[2,\"1\",\"A\",{}]\0", 15), "error:invalid_json"},
                   {std::string("[2,\"1\",\"A\",{}]\0x", 16), "error:invalid_json"},
                   {std::string("\0", 1), "error:invalid_json"},
                   {"[2,\"1\",\"A\",{}", "error:invalid_json"},
                   {"[2,\"1\",\"A\",{},]", "error:invalid_json"},
                   {"/*c*/[2,\"1\",\"A\",{}]", "error:invalid_json"},
                   {"[2,'1',\"A\",{}]", "error:invalid_json"},
                   {"[02,\"1\",\"A\",{}]", "error:invalid_json"},
                   {"[2,\"1\",\"A\",NaN]", "error:invalid_json"},
                   {"[2,\"\xFF\",\"A\",{}]", "error:invalid_json"},
                   {"[2,\"\\ud800\",\"A\",{}]", "error:invalid_json"},
                   {"[2,\"a\nb\",\"A\",{}]", "error:invalid_json"}});
}

// Builds a Call whose payload wraps a 0 in payload_depth arrays or objects. For example, depth 2
// with '{' gives [2,"1","A",{"k":{"k":0}}].
std::string nested_call(std::size_t payload_depth, char open, const std::string& close) {
  std::string text = R"([2,"1","A",)";
  for (std::size_t i = 0; i < payload_depth; ++i) {
    text += open == '[' ? std::string("[") : std::string(R"({"k":)");
  }
  text += "0";
  for (std::size_t i = 0; i < payload_depth; ++i) text += close;
  return text + "]";
}

TEST(ParseFrameDepth, AcceptsBelowLimitAndRejectsAtIt) {
  for (const auto& [open, close] :
       {std::pair{'[', std::string("]")}, std::pair{'{', std::string("}")}}) {
    // The frame array is one level, so 126 more reach 127 levels in all.
    const auto ok = parse_frame(nested_call(126, open, close));
    EXPECT_TRUE(std::holds_alternative<Call>(ok)) << describe(ok);
    // 127 payload levels plus the frame array make 128, one over the limit.
    EXPECT_EQ(describe(parse_frame(nested_call(127, open, close))), "error:invalid_json");
  }
}

TEST(ParseFrameDepth, HostileNestingNeitherCrashesNorExhaustsTheStack) {
  // A million levels, whether unclosed, balanced, or as objects, must each end in invalid_json and
  // must return without deep recursion.
  const std::size_t n = 1'000'000;
  const std::string unclosed(n, '[');
  EXPECT_EQ(describe(parse_frame(unclosed)), "error:invalid_json");
  EXPECT_EQ(describe(parse_frame(unclosed + std::string(n, ']'))), "error:invalid_json");
  std::string objects;
  for (std::size_t i = 0; i < n; ++i) objects += R"({"a":)";
  EXPECT_EQ(describe(parse_frame(objects)), "error:invalid_json");
}

struct BuildCase {
  std::string built;
  std::string expected;
};

TEST(BuildFrames, WriteCompactSortedUtf8Arrays) {
  // Keys are unsorted at both levels, so every expected text below shows the sorting.
  const json payload = json::parse(R"({"z":[1,{"b":null,"a":true}],"a":"充电桩","m":-1.5})");
  const BuildCase cases[] = {
      {build_call("1", "Heartbeat", json::object()), R"([2,"1","Heartbeat",{}])"},
      {build_call("19", "A", payload),
       R"([2,"19","A",{"a":"充电桩","m":-1.5,"z":[1,{"a":true,"b":null}]}])"},
      {build_call("", "", nullptr), R"([2,"","",null])"},
      {build_call("a\"b\\c\x01\n", "é", json::array()), R"([2,"a\"b\\c\u0001\n","é",[]])"},
      {build_call_result("7", payload),
       R"([3,"7",{"a":"充电桩","m":-1.5,"z":[1,{"a":true,"b":null}]}])"},
      {build_call_result("7", nullptr), R"([3,"7",null])"},
      {build_call_error("1", "GenericError", ""), R"([4,"1","GenericError","",{}])"},
      {build_call_error("x", "NotImplemented", "Foo is not implemented by this simulator"),
       R"([4,"x","NotImplemented","Foo is not implemented by this simulator",{}])"},
      {build_call_error("", "", "说明"), R"([4,"","","说明",{}])"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.built, c.expected);
}

TEST(BuildFrames, InvalidUtf8IsReplacedNotThrown) {
  std::string text;
  EXPECT_NO_THROW(text = build_call("\xFF", "A\xC3", json::object()));
  // Each malformed part, the lone 0xFF and the cut sequence after "A", becomes the three bytes of
  // U+FFFD.
  EXPECT_EQ(text, "[2,\"\xEF\xBF\xBD\",\"A\xEF\xBF\xBD\",{}]");
}

TEST(BuildFrames, BuiltFramesParseBack) {
  const json payload = json::parse(R"({"n":[1,2.5,"ü"],"o":{}})");
  const auto call = parse_frame(build_call("42", "DataTransfer", payload));
  // Comparing through describe checks the id, action and payload together.
  EXPECT_EQ(describe(call), describe(Call{"42", "DataTransfer", payload}));
  EXPECT_EQ(describe(parse_frame(build_call_result("42", payload))),
            describe(CallResult{"42", payload}));
  EXPECT_EQ(describe(parse_frame(build_call_error("42", "Busy", "later"))),
            "CallError|42|Busy|later|{}");
}

}  // namespace
}  // namespace ocpp
