#include "foundation/utils/intrusive_list.h"

#include <gtest/gtest.h>

namespace {

using Node = utils::intrusive_list_node;

TEST(IntrusiveList, InsertCountAndUnlink) {
  Node head, a, b, c;
  EXPECT_EQ(Node::count(&head), 0u);
  Node::insertBefore(&a, &head);
  Node::insertBefore(&c, &head);
  Node::insertBefore(&b, &c);
  EXPECT_EQ(Node::count(&head), 3u);
  EXPECT_EQ(head.next, &a);
  EXPECT_EQ(a.next, &b);
  EXPECT_EQ(b.next, &c);
  EXPECT_EQ(head.prev, &c);
  Node::unlink(&b);
  Node::unlink(&b);  // a second unlink leaves it linked to itself and the list intact
  EXPECT_EQ(b.next, &b);
  EXPECT_EQ(b.prev, &b);
  EXPECT_EQ(a.next, &c);
  EXPECT_EQ(c.prev, &a);
  EXPECT_EQ(Node::count(&head), 2u);
}

}  // namespace
