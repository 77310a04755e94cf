/*
 * Turns one fuzz input into a run of one PostgreSQL backend decoder. run_one takes the first byte
 * as an index into kDecoders and hands a copy of the rest to the function found there, which
 * decodes it and passes what it reads to use, so that the work is not optimised away. The stream
 * entry instead cuts its bytes into framed messages and sends each through decode_received, which
 * shares some of these functions. The functions here keep no state between runs.
 */
#include "protocol_decoders.h"

#include "fuzz_support.h"
#include <cstdint>

#include "vorn/postgres/error.h"
#include "vorn/postgres/io/frame.h"
#include "vorn/postgres/message/authentication.h"
#include "vorn/postgres/message/backend_key_data.h"
#include "vorn/postgres/message/command_complete.h"
#include "vorn/postgres/message/data_row.h"
#include "vorn/postgres/message/notification.h"
#include "vorn/postgres/message/parameter_description.h"
#include "vorn/postgres/message/parameter_status.h"
#include "vorn/postgres/message/parse_complete.h"
#include "vorn/postgres/message/ready_for_query.h"
#include "vorn/postgres/message/response.h"
#include "vorn/postgres/message/row_description.h"

namespace vorn::postgres::fuzz {
namespace {

using vorn::fuzz::use;

void authentication(Bytes body) {
  auto r = Authentication::decode_body(std::move(body));
  if (!r) return use(r.error().display());
  use(r->debug());
  if (const auto* sasl = r->get_if<AuthenticationSasl>()) {
    auto names = sasl->mechanisms();
    while (auto name = names.next()) use(*name);
  }
}

// Takes the body without the four-byte code that leads an authentication message, so the input
// reaches the challenge parser directly.
void sasl_continue(Bytes body) {
  auto r = protocol_decode<AuthenticationSaslContinue>(std::move(body));
  if (r) use(r->debug());
}

void sasl_final(Bytes body) {
  auto r = protocol_decode<AuthenticationSaslFinal>(std::move(body));
  if (r) use(r->debug());
}

// Builds the message straight from the bytes, with no decode_body before it, so the iterator also
// meets lists that lack a final zero byte.
void sasl_mechanisms(Bytes body) {
  auto names = AuthenticationSasl(std::move(body)).mechanisms();
  while (auto name = names.next()) use(*name);
}

void notice(Bytes body) {
  auto r = Notice::decode_body(std::move(body));
  if (!r) return use(r.error().display());
  use(r->code());
  use(r->message());
  // Looks each field up again by its type, so a type that occurs twice is asked for twice.
  auto fields = r->fields();
  while (auto f = fields.next()) use(r->get(f->type));
}

void database_error(Bytes body) {
  auto r = PgDatabaseError::decode_body(std::move(body));
  if (!r) return;
  use(r->debug());
  use(r->kind());
  use(r->constraint());
}

template <class T>
void plain(Bytes body) {
  auto r = T::decode_body(std::move(body));
  if (!r) use(r.error().display());
}

void data_row(Bytes body) {
  auto r = DataRow::decode_body(std::move(body));
  if (!r) return use(r.error().display());
  // A column may be NULL: on the wire its length is then ff ff ff ff and no value bytes follow.
  for (std::size_t i = 0; i < r->len(); ++i) use(r->get(i));
}

void row_description(Bytes body) {
  auto r = RowDescription::decode_body(std::move(body));
  if (!r) return use(r.error().display());
  for (const Field& f : r->fields) use(f.name);
}

void command_complete(Bytes body) {
  auto r = CommandComplete::decode_body(std::move(body));
  if (r) use(r->rows_affected());
}

// Decodes a received message by its kind, through the typed decode.
void decode_received(ReceivedMessage m) {
  switch (m.format) {
    case BackendMessageFormat::Authentication: authentication(std::move(m.contents)); break;
    case BackendMessageFormat::BackendKeyData: use(std::move(m).decode<BackendKeyData>()); break;
    case BackendMessageFormat::CommandComplete: command_complete(std::move(m.contents)); break;
    case BackendMessageFormat::DataRow: use(std::move(m).decode<DataRow>()); break;
    case BackendMessageFormat::ParameterDescription: use(std::move(m).decode<ParameterDescription>()); break;
    case BackendMessageFormat::RowDescription: use(std::move(m).decode<RowDescription>()); break;
    case BackendMessageFormat::ErrorResponse: database_error(std::move(m.contents)); break;
    case BackendMessageFormat::NoticeResponse: notice(std::move(m.contents)); break;
    case BackendMessageFormat::NotificationResponse: use(std::move(m).decode<Notification>()); break;
    case BackendMessageFormat::ParameterStatus: use(std::move(m).decode<ParameterStatus>()); break;
    case BackendMessageFormat::ParseComplete: use(std::move(m).decode<ParseComplete>()); break;
    case BackendMessageFormat::ReadyForQuery: use(std::move(m).decode<ReadyForQuery>()); break;
    default:
      // A kind decoded as another must fail cleanly.
      use(std::move(m).decode<ReadyForQuery>());
      break;
  }
}

// Frames the input as the session's stream does, with a limit the fuzzer's lengths can cross.
void stream(Bytes input) {
  BytesMut buf = BytesMut::copy_from(input.span());
  // 64 << 10 is 65536; a message's four-byte length can declare far more than that.
  const Frame frame{std::uint32_t{64} << 10};
  while (true) {
    // Each round must take a whole message off the front of buf, or the loop would not end. A null
    // message means that no complete one is left.
    auto step = frame(buf);
    if (!step) return use(step.error().display());
    ReceivedMessage* message = step->get();
    if (message == nullptr) return;
    decode_received(std::move(*message));
  }
}

}  // namespace

// An entry's position is its selector, so inserting one in the middle, or changing the count,
// makes saved inputs run another decoder. With 16 entries a first byte of 0x1f (31) picks 31 % 16
// = 15, stream.
const Decoder kDecoders[] = {
    {"authentication", authentication},
    {"sasl_continue", sasl_continue},
    {"sasl_final", sasl_final},
    {"sasl_mechanisms", sasl_mechanisms},
    {"backend_key_data", plain<BackendKeyData>},
    {"command_complete", command_complete},
    {"notice", notice},
    {"database_error", database_error},
    {"notification", plain<Notification>},
    {"parameter_status", plain<ParameterStatus>},
    {"parse_complete", plain<ParseComplete>},
    {"ready_for_query", plain<ReadyForQuery>},
    {"data_row", data_row},
    {"parameter_description", plain<ParameterDescription>},
    {"row_description", row_description},
    {"stream", stream},
};
const std::size_t kDecoderCount = std::size(kDecoders);

void run_one(const std::uint8_t* data, std::size_t size) {
  // The selector needs one byte; an input of exactly one byte goes on with an empty body.
  if (size == 0) return;
  const Decoder& d = kDecoders[data[0] % kDecoderCount];
  d.run(Bytes::copy_from(ByteSpan(data + 1, size - 1)));
}

}  // namespace vorn::postgres::fuzz
